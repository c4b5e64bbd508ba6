// SPDX-License-Identifier: GPL-3.0-or-later
// The progress window of a folder comparison: counts, pause and resume, abort after a
// confirmation, and the switch that restarts the comparison without (or with) content checks.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <memory>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace qb {

class CompareControl;

class TformComparisonProgress : public QDialog
{
    Q_OBJECT
public:
    explicit TformComparisonProgress(QWidget *parent = nullptr);

    // The running comparison (its counters, pause and abort); null when none runs.
    void setThreadRunning(std::shared_ptr<CompareControl> control);
    std::shared_ptr<CompareControl> ThreadRunning() const { return m_control; }
    // The comparison's end handler has run: the window may close.
    void setThreadFinished(bool finished) { ThreadFinished = finished; }
    bool threadFinished() const { return ThreadFinished; }
    bool compareAborted() const { return FCompareAborted; }

    void SetItemsTotal(int value) { FItemsTotal = value; }
    void SetItemsCompared(int value);
    void SetIgnoreContent(bool value); // without raising the switch's click
    bool IgnoreContent() const { return FIgnoreContent; }
    void SetLabelIgnoreContent(const QString &text);
    QString GetLabelIgnoreContent() const;

    // Starts showing for a new run (not modal for the caller's code: the window blocks input to
    // the others while it shows).
    void showForRun();
    // Pause / resume, as the button does.
    void togglePause();
    // Closing, as "Cancel", the close box and the switch do: asks before aborting a running
    // comparison. True when the window may close at once.
    bool tryClose();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void reject() override;

private:
    void handBackKeyboard();
    void refresh(bool force);
    void switchToggled(bool checked);

    std::shared_ptr<CompareControl> m_control;
    bool ThreadFinished = true;
    bool FCompareAborted = false;
    bool FIgnoreContent = true;
    int FItemsTotal = 0;
    int FItemsCompared = 0;
    QElapsedTimer FItemsComparedLastCheckPoint;
    QLabel *lblNumberOfItemsValue;
    QLabel *lblNumberOfItemsComparedValue;
    QProgressBar *prgComparison;
    QPushButton *btnPause;
    QPushButton *btnCancel;
    QCheckBox *ToggleIgnoreContent;
    QLabel *lblIgnoreContent;
    QTimer *m_poll;
    bool m_pausedByButton = false;
};

} // namespace qb
