// SPDX-License-Identifier: GPL-3.0-or-later
// The hash tool window.
#include "frmDiff/uFormHashes.h"

#include "common/NameListLines.h"
#include "common/QBSynTaskDialog/SynTaskDialogExtZKV.h"
#include "common/QuillbarrowSetting.h"
#include "common/RoleSkin.h"
#include "common/SettingsChanges.h"
#include "common/SpTBXSkins.h"
#include "common/SpTBXSkinsHelper.h"
#include "frmDiff/DiffPathInput.h"
#include "frmDiff/VirusTotalKeyStore.h"
#include "frmDiff/clsVirusTotal.h"
#include "frmDiff/uFormPopupChooseHashesToSave.h"
#include "platform/ContentFile.h"
#include "platform/FileName.h"
#include "platform/IniDocument.h"
#include "platform/PrivateTempFolder.h"
#include "platform/TextCatalogue.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFileIconProvider>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace qb {

namespace {

// What a user's path names, through its own bytes: a folder, or anything else that exists.
bool isFolderItem(const QString &path) { return itemKindOf(path) == ItemKind::Folder; }
// A path that is missing gives false here and in isFolderItem too, so a caller has to ask both
// before it treats the path as gone, as ComputeHashes does.
bool isFileItem(const QString &path)
{
    const ItemKind kind = itemKindOf(path);
    return kind != ItemKind::Missing && kind != ItemKind::Folder;
}

} // namespace

namespace {

// Fallback English by key. The "%s" in a text is filled by withArg, so a reworded text has to keep
// it. The order inside QBHashCsvFilter matters as well: SaveToCsv picks the separator by the
// position of the chosen pair, comma for the first and tab for the second.
const CatalogueTexts uFormHashesTexts{
    {"QBHashCaption", "Quillbarrow Hashes"},
    {"QBHashTabSettings", "Settings"},
    {"QBHashTabResults", "Results"},
    {"QBHashColFullPath", "Full Path"},
    {"QBHashRemoveSelected", "Remove selected items"},
    {"QBHashAddFiles", "Add files"},
    {"QBHashAddFolder", "Add folder"},
    {"QBHashRecursive", "Recursive (when input item is a folder)"},
    {"QBHashAlgorithms", "Algorithms"},
    {"QBHashSelectAlgorithms", "Select the algorithms to compute"},
    {"QBHashCheckVirusTotal", "Check with VirusTotal"},
    {"QBHashHelp", "&Help"},
    {"QBHashCompute", "Compute hashes"},
    {"QBHashCancel", "&Cancel"},
    {"QBHashCancelBack", "&Cancel and back to settings"},
    {"QBHashSaveToCsv", "Save to CSV"},
    {"QBHashChangeVTKey", "Change VirusTotal API Key"},
    {"QBHashResultsHint", "Right click on an item for the copy menu"},
    {"QBHashErrNoAlgo", "Please select at least one algorithm."},
    {"QBErrIgnoreUnreadFile", "Cannot read \"%s\".\\r\\nThe item will be ignored."},
    {"QBListFindWait", "Wait..."},
    {"QBHashCopyValueToClipboard", "Copy %s value"},
    {"QBHashSaveCollision",
     "The file \"%s\" already exists.\\r\\nDo you want to overwrite it?\\r\\nIf no, Quillbarrow will "
     "automatically rename the new file in order to make it unique.\\r\\nExample: \"ABCD.sfv\" will become "
     "\"ABCD (1).sfv\""},
    {"QBArcErrEAborted", "Function aborted"},
    {"QBOpsEndSuccess", "The operation completed successfully"},
    {"QBHashSfvLeftOut",
     "The SFV file leaves out these files: SFV cannot write a name holding a line feed or "
     "ending in a carriage return.\r\n%s"},
    {"QBHashCsvFilter", "Comma Separated (*.csv)|*.csv|TAB separated (*.tsv)|*.tsv"},
    {"QBWebSiteDocHash", "https://www.quillbarrow.org/doc/hash-tool"},
};

// "QBHash.lst", or "QBHash-<n>.lst" when a list of an earlier start had not been taken yet.
bool isListFileName(const QString &name)
{
    // Matches "QBHash.lst" and "QBHash-12.lst"; "QBHash-.lst" and "qbhash.lst" fail, since the
    // dash needs at least one digit and case counts. Static, so the expression is built once and
    // reused.
    static const QRegularExpression pattern(QStringLiteral("^QBHash(-[0-9]+)?\\.lst$"));
    return pattern.match(name).hasMatch();
}

// Replaces each "%s" in the text of the key with the same argument. The inserted text is not
// searched again, so a file name that itself holds "%s" comes out as it is.
QString withArg(const QString &key, const QString &arg) { return qbText(key).replace(QLatin1String("%s"), arg); }

// One path a line, its line breaks shown as the checkers' escapes.
QString sfvLeftOutList(const QStringList &paths)
{
    // A name with a line feed between "a" and "b" is listed as a, backslash, n, b on a single
    // line, so the number of lines in the message equals the number of files. The result is for
    // reading: nothing here marks a backslash that was in the name already.
    QStringList lines;
    for (const QString &path : paths)
        lines << displayFileName(path)
                     .replace(u'\n', QStringLiteral("\\n"))
                     .replace(u'\r', QStringLiteral("\\r"));
    return lines.join(QStringLiteral("\r\n"));
}

// Paints the progress of the file being hashed over its Path cell.
class ProgressDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The delegate serves the whole view, so cells without progress come through here too. For
        // those the role gives an invalid value, which toInt turns into 0; without the isValid
        // test they would be painted as empty bars instead of their text. A negative percent also
        // means ordinary painting.
        const int percent = index.data(HashResultsModel::ProgressRole).toInt();
        if (percent < 0 || !index.data(HashResultsModel::ProgressRole).isValid()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionProgressBar bar;
        bar.rect = option.rect.adjusted(1, 1, -1, -1);
        bar.minimum = 0;
        bar.maximum = 100;
        bar.progress = percent;
        bar.textVisible = false;
        QApplication::style()->drawControl(QStyle::CE_ProgressBar, &bar, painter);
    }
};

// Reads the list file: its encoding from its byte-order mark (UTF-16 LE as the file manager
// writes it), else UTF-8; one escaped path a line.
QStringList readListFile(const QString &path)
{
    // A list that cannot be opened gives no lines, the same result as an empty one; the caller
    // sees no difference.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    auto encoding = QStringConverter::encodingForData(bytes);
    QStringDecoder decoder(encoding.value_or(QStringConverter::Utf8));
    QString text = decoder(bytes);
    // A mark still standing at the front of the text would become part of the first path and make
    // it name a file that does not exist.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // Windows, Unix and old Mac line ends all separate paths, and blank lines, such as the one
    // after a final line break, are dropped. A name that holds a line break itself therefore has
    // to arrive escaped; takeArgument turns each line back with nameFromEscapedLine.
    return text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")), Qt::SkipEmptyParts);
}

} // namespace

// ---- Settings ----

void HashToolSettings::load(const QString &iniPath)
{
    read(IniDocument(iniPath));
}

// A key absent from the file gives off for the two switches and the algorithm's own defaultOn for
// its box. Algorithms are stored by iniKey and not by number, while the array in memory is indexed
// by the enum value; the loops of the window cast an index back to THashAlgo, so table order and
// enum order have to agree.
void HashToolSettings::read(const IniDocument &ini)
{
    const QString s = QStringLiteral("HashTool");
    RecursiveInFolders = ini.readBool(s, QStringLiteral("RecursiveInFolders"), false);
    VirusTotal = ini.readBool(s, QStringLiteral("VirusTotal"), false);
    for (const HashAlgoInfo &info : hashAlgorithms())
        Algorithms[std::size_t(info.algo)] = ini.readBool(s, QLatin1String(info.iniKey), info.defaultOn);
    VirusTotalURL = ini.readString(s, QStringLiteral("VirusTotalURL"));
    VirusTotalSharedKey = ini.readString(s, QStringLiteral("VirusTotalSharedAPIKey"));
}

// VirusTotalURL and VirusTotalSharedKey are read but not written, so a save leaves whatever the
// file holds for them.
void HashToolSettings::write(IniDocument &ini) const
{
    const QString s = QStringLiteral("HashTool");
    ini.writeBool(s, QStringLiteral("RecursiveInFolders"), RecursiveInFolders);
    ini.writeBool(s, QStringLiteral("VirusTotal"), VirusTotal);
    // A key left there by an older version in clear text is removed: keys live in the keyring.
    ini.deleteKey(s, QStringLiteral("VirusTotalAPIKey"));
    for (const HashAlgoInfo &info : hashAlgorithms())
        ini.writeBool(s, QLatin1String(info.iniKey), Algorithms[std::size_t(info.algo)]);
}

// ---- Window ----

TformHashes::TformHashes(const QString &iniPath, QWidget *parent) : QWidget(parent), m_iniPath(iniPath)
{
    setObjectName(QStringLiteral("formHashes"));
    setWindowTitle(qbText(QStringLiteral("QBHashCaption")));
    // Both save commands get their path through this function and take an empty answer as a
    // cancel. SaveToFiles passes no filters and a null filterIndex; SaveToCsv passes both and
    // reads the index afterwards.
    AskSavePath = [this](const QString &proposed, const QStringList &filters, int *filterIndex) {
        // Checksum files (no filters) find a free name themselves rather than overwrite. A
        // proposed path opens the dialog in its folder.
        const QFileInfo at(proposed);
        // "/data/report" opens in "/data" with "report" as the name, and "/data/" opens in "/data"
        // with no name. A proposal without a slash, such as the empty one from SaveToCsv, leaves
        // the folder empty.
        const QString folder = proposed.contains(QLatin1Char('/')) ? at.path() : QString();
        return pickSaveFile(this, QString(), folder, at.fileName(), filters, filterIndex, !filters.isEmpty());
    };

    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("PageControl"));
    auto *settingsPage = new QWidget(m_pages);
    settingsPage->setObjectName(QStringLiteral("tsSettings"));
    auto *resultsPage = new QWidget(m_pages);
    resultsPage->setObjectName(QStringLiteral("tsResults"));
    m_pages->addWidget(settingsPage);
    m_pages->addWidget(resultsPage);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pages);
    buildSettingsPage(settingsPage);
    buildResultsPage(resultsPage);
    // The model gets the address of the list once, here. Code that later fills or clears
    // m_hashList has to call resetRows afterwards, or the view keeps rows that no longer fit the
    // list.
    m_model->setList(&m_hashList);
    // Has to follow both page builders: it sets the check boxes they create, and through
    // virusTotalToggled it reaches the MD5 and SHA1 boxes.
    loadSettings();
    m_pages->setCurrentIndex(0);
    resize(900, 600);
}

TformHashes::~TformHashes()
{
    // Workers hold no record of ours; their destructors stop and join them.
    m_generation++;
    // The generation has already moved on, so anything a worker still reports while it is being
    // joined no longer matches and is not applied to the list or the model.
    m_hashThread.reset();
    m_retired.clear();
}

void TformHashes::buildSettingsPage(QWidget *page)
{
    auto *layout = new QVBoxLayout(page);
    m_inputs = new QTreeWidget(page);
    m_inputs->setObjectName(QStringLiteral("lvInputs"));
    m_inputs->setColumnCount(2);
    m_inputs->setHeaderLabels({qbText(QStringLiteral("QBHashColName")), qbText(QStringLiteral("QBHashColFullPath"))});
    m_inputs->setColumnWidth(0, 180);
    m_inputs->setColumnWidth(1, 400);
    m_inputs->setRootIsDecorated(false);
    m_inputs->setSelectionMode(QAbstractItemView::ExtendedSelection);
    layout->addWidget(m_inputs, 1);

    auto *buttons = new QHBoxLayout;
    const auto button = [&](const char *name, const char *key) {
        auto *b = new QPushButton(qbText(QLatin1String(key)), page);
        b->setObjectName(QLatin1String(name));
        buttons->addWidget(b);
        return b;
    };
    QPushButton *remove = button("btnRemoveSelected", "QBHashRemoveSelected");
    QPushButton *addFiles = button("btnAddFiles", "QBHashAddFiles");
    QPushButton *addFolder = button("btnAddFolder", "QBHashAddFolder");
    buttons->addStretch();
    layout->addLayout(buttons);
    m_recursive = new QCheckBox(qbText(QStringLiteral("QBHashRecursive")), page);
    m_recursive->setObjectName(QStringLiteral("chkRecursive"));
    layout->addWidget(m_recursive);

    auto *group = new QGroupBox(qbText(QStringLiteral("QBHashAlgorithms")), page);
    group->setObjectName(QStringLiteral("gbAlgorithms"));
    auto *grid = new QGridLayout(group);
    auto *selectLabel = new QLabel(qbText(QStringLiteral("QBHashSelectAlgorithms")), group);
    selectLabel->setObjectName(QStringLiteral("lblSelectAlgorithms"));
    grid->addWidget(selectLabel, 0, 0, 1, 2);
    // The loop index doubles as the algorithm's enum value: loadSettings and currentSettings use
    // the position in m_algoBoxes to find the matching entry of Algorithms.
    for (int i = 0; i < HashAlgoCount; ++i) {
        const HashAlgoInfo &info = hashAlgorithms()[std::size_t(i)];
        auto *box = new QCheckBox(QLatin1String(info.displayName), group);
        box->setObjectName(QStringLiteral("chk") + QLatin1String(info.iniKey));
        box->setProperty("tag", i + 1);
        QString reason;
        // An algorithm that cannot run keeps its box, greyed out with the reason as its hint.
        // loadSettings leaves such a box unchecked even when the settings file has it on, and
        // ComputeHashes tests availability once more before it makes a column.
        if (!isHashAlgoAvailable(info.algo, &reason)) {
            box->setEnabled(false);
            box->setToolTip(reason);
        }
        // Two columns of 15 and 11.
        grid->addWidget(box, 1 + (i < 15 ? i : i - 15), i < 15 ? 0 : 1);
        m_algoBoxes[std::size_t(i)] = box;
    }
    layout->addWidget(group);
    m_virusTotal = new QCheckBox(qbText(QStringLiteral("QBHashCheckVirusTotal")), page);
    m_virusTotal->setObjectName(QStringLiteral("chkVirusTotal"));
    layout->addWidget(m_virusTotal);

    auto *bottom = new QHBoxLayout;
    auto *help = new QPushButton(qbText(QStringLiteral("QBHashHelp")), page);
    help->setObjectName(QStringLiteral("btnHelp"));
    m_compute = new QPushButton(qbText(QStringLiteral("QBHashCompute")), page);
    m_compute->setObjectName(QStringLiteral("btnComputeHashes"));
    m_compute->setDefault(true);
    auto *cancel = new QPushButton(qbText(QStringLiteral("QBHashCancel")), page);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    bottom->addWidget(help);
    bottom->addStretch();
    bottom->addWidget(m_compute);
    bottom->addWidget(cancel);
    layout->addLayout(bottom);

    // selectedItems returns a list of its own, so deleting the items, which takes them out of the
    // tree, does not disturb the walk. Deletion is the whole removal, because the path of an input
    // lives in its item and nowhere else in the window.
    connect(remove, &QPushButton::clicked, this, [this] {
        qDeleteAll(m_inputs->selectedItems());
        updateComputeEnabled();
    });
    connect(addFiles, &QPushButton::clicked, this, &TformHashes::AddFilesFromDialog);
    connect(addFolder, &QPushButton::clicked, this, [this] {
        // Starts where files were last added. Before the first such choice, or when that folder
        // has gone since, the current directory is used. The variable carries the start folder
        // into the dialog and is read afterwards as the folder chosen.
        const QString start = m_addFilesFolder.trimmed();
        QString folder = QFileInfo(start).isDir() ? start : QDir::currentPath();
        if (pickFolder(this, QString(), folder) && isFolderItem(folder))
            AddFolder(folder);
    });
    connect(m_virusTotal, &QCheckBox::toggled, this, &TformHashes::virusTotalToggled);
    connect(help, &QPushButton::clicked, this, [] { QDesktopServices::openUrl(QUrl(qbText(QStringLiteral("QBWebSiteDocHash")))); });
    connect(m_compute, &QPushButton::clicked, this, &TformHashes::ComputeHashes);
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    updateComputeEnabled();
}

void TformHashes::buildResultsPage(QWidget *page)
{
    auto *layout = new QVBoxLayout(page);
    m_model = new HashResultsModel(this);
    m_results = new QTreeView(page);
    m_results->setObjectName(QStringLiteral("vstResults"));
    m_results->setModel(m_model);
    m_results->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_results->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_results->setToolTip(qbText(QStringLiteral("QBHashResultsHint")));
    m_results->setContextMenuPolicy(Qt::CustomContextMenu);
    // A view does not take ownership of its delegate; the parent given here is what frees it.
    m_results->setItemDelegate(new ProgressDelegate(m_results));
    m_results->header()->setSectionsMovable(true);
    m_results->header()->setSectionsClickable(true);
    m_results->header()->setStretchLastSection(false);
    layout->addWidget(m_results, 1);

    m_vtPanel = new QWidget(page);
    m_vtPanel->setObjectName(QStringLiteral("pnlVirusTotal"));
    m_vtPanel->hide();
    buildVirusTotalPanel(m_vtPanel);
    layout->addWidget(m_vtPanel);

    m_progressPanel = new QWidget(page);
    m_progressPanel->setObjectName(QStringLiteral("pnlProgress"));
    auto *progressLayout = new QHBoxLayout(m_progressPanel);
    m_progressLabel = new QLabel(m_progressPanel);
    m_progressLabel->setObjectName(QStringLiteral("lblProgress"));
    progressLayout->addWidget(m_progressLabel);
    m_progressPanel->hide();
    layout->addWidget(m_progressPanel);

    auto *buttons = new QHBoxLayout;
    auto *back = new QPushButton(qbText(QStringLiteral("QBHashCancelBack")), page);
    back->setObjectName(QStringLiteral("btnCancelBack"));
    m_saveToFiles = new QToolButton(page);
    m_saveToFiles->setObjectName(QStringLiteral("btnSaveToFiles"));
    m_saveToFiles->setText(qbText(QStringLiteral("QBHashSaveToFiles")));
    m_saveMenu = new QMenu(m_saveToFiles);
    m_saveMenu->setObjectName(QStringLiteral("pmSaveToFiles"));
    m_chooser = new TfrmPopupChooseHash(m_saveMenu);
    auto *chooserAction = new QWidgetAction(m_saveMenu);
    // The action takes ownership of the chooser, which thus lives as long as the menu. Its entries
    // are put in later, each time the menu is about to open.
    chooserAction->setDefaultWidget(m_chooser);
    m_saveMenu->addAction(chooserAction);
    // The button drops the chooser down itself: a tool button's own menu is placed before the
    // chooser is filled, and a full chooser then hangs off the screen.
    m_saveToFiles->setArrowType(Qt::NoArrow);
    m_saveToFiles->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto *saveCsv = new QPushButton(qbText(QStringLiteral("QBHashSaveToCsv")), page);
    saveCsv->setObjectName(QStringLiteral("btnSaveToCSV"));
    m_changeKey = new QPushButton(qbText(QStringLiteral("QBHashChangeVTKey")), page);
    m_changeKey->setObjectName(QStringLiteral("btnChangeVTKey"));
    m_changeKey->hide();
    auto *help = new QPushButton(qbText(QStringLiteral("QBHashHelp")), page);
    help->setObjectName(QStringLiteral("btnHelp2"));
    buttons->addWidget(back);
    buttons->addStretch();
    buttons->addWidget(m_saveToFiles);
    buttons->addWidget(saveCsv);
    buttons->addWidget(m_changeKey);
    buttons->addWidget(help);
    layout->addLayout(buttons);

    m_copyMenu = new QMenu(this);
    m_copyMenu->setObjectName(QStringLiteral("pmCopy"));
    m_copyMenu->setToolTipsVisible(true);

    connect(back, &QPushButton::clicked, this, &TformHashes::cancelAndBackToSettings);
    connect(saveCsv, &QPushButton::clicked, this, &TformHashes::SaveToCsv);
    connect(help, &QPushButton::clicked, this, [] { QDesktopServices::openUrl(QUrl(qbText(QStringLiteral("QBWebSiteDocHash")))); });
    connect(m_saveToFiles, &QToolButton::clicked, this, &TformHashes::showSaveChooser);
    connect(m_chooser, &TfrmPopupChooseHash::OnConfirmSelection, this, &TformHashes::chooserConfirmed);
    connect(m_results->header(), &QHeaderView::sectionClicked, this, &TformHashes::headerClicked);
    connect(m_results, &QWidget::customContextMenuRequested, this, &TformHashes::showCopyMenu);
    connect(m_changeKey, &QPushButton::clicked, this, &TformHashes::changeApiKey);
    // The panel follows the selection once it has settled.
    auto *selectionTimer = new QTimer(this);
    selectionTimer->setSingleShot(true);
    selectionTimer->setInterval(200);
    connect(selectionTimer, &QTimer::timeout, this, &TformHashes::refreshVirusTotalPanel);
    // Each change starts the 200 ms again: changes at 0, 100 and 180 ms lead to one refresh, at
    // about 380 ms. The connection belongs to the selection model that setModel made above, so
    // giving the view another model later would need it made anew.
    connect(m_results->selectionModel(), &QItemSelectionModel::selectionChanged, selectionTimer,
            qOverload<>(&QTimer::start));
}

void TformHashes::loadSettings()
{
    const IniDocument ini(m_iniPath);
    m_settings.read(ini);
    // The base for later saves is the same document that m_settings was read from, so both agree
    // even if another program writes the file in between. The settings are copied into the
    // function, and later changes to m_settings leave that base alone.
    m_ownSettings.start(m_iniPath, ini, [settings = m_settings](IniDocument &doc) { settings.write(doc); });
    m_recursive->setChecked(m_settings.RecursiveInFolders);
    for (int i = 0; i < HashAlgoCount; ++i)
        m_algoBoxes[std::size_t(i)]->setChecked(m_settings.Algorithms[std::size_t(i)]
                                                && isHashAlgoAvailable(THashAlgo(i)));
    m_virusTotal->setChecked(m_settings.VirusTotal);
    // setChecked emits toggled only when the state changes. If the box already stands as the
    // settings want it, the slot has not run, and this call brings the MD5 and SHA1 boxes in line.
    // If it has run, the call sets the same states again.
    virusTotalToggled(m_settings.VirusTotal);
}

HashToolSettings TformHashes::currentSettings() const
{
    // Starts from the loaded settings, so the values with no control on the page, the VirusTotal
    // URL and the shared key, are carried along unchanged.
    HashToolSettings s = m_settings;
    s.RecursiveInFolders = m_recursive->isChecked();
    s.VirusTotal = m_virusTotal->isChecked();
    for (int i = 0; i < HashAlgoCount; ++i)
        s.Algorithms[std::size_t(i)] = m_algoBoxes[std::size_t(i)]->isChecked();
    return s;
}

void TformHashes::virusTotalToggled(bool on)
{
    // The key is read from the keyring only once the lookup is wanted.
    if (on && m_keyStore)
        m_keyStore->loadOnce();
    // While the lookup is on, these two are checked and locked so that their digests get computed.
    // Switching it off unlocks them but leaves them checked; the earlier choice is not brought
    // back.
    for (THashAlgo a : {THashAlgo::MD5, THashAlgo::SHA1}) {
        if (on)
            algorithmBox(a)->setChecked(true);
        algorithmBox(a)->setEnabled(!on);
    }
}

void TformHashes::updateComputeEnabled() { m_compute->setEnabled(m_inputs->topLevelItemCount() > 0); }

// ---- Inputs ----

void TformHashes::takeArgument(const QString &argument)
{
    // A relative argument is taken from the current directory. A path that names nothing falls
    // through both tests at the end and is dropped without a message.
    const QString path = QFileInfo(argument).absoluteFilePath();
    // The list file counts only where the file manager writes it: in our private temporary
    // folder. A file of that name elsewhere is the user's own and is hashed like any other.
    if (isFileItem(path) && isListFileName(QFileInfo(path).fileName()) && isInPrivateTempFolder(path)) {
        const QStringList lines = readListFile(path);
        // The lines are already in memory, so the file can go before they are handled. The loop
        // may stop at a message box for as long as the user likes, and the list does not stay
        // behind during that time.
        QFile::remove(path);
        for (const QString &line : lines) {
            // A line that cannot be turned back into a name is reported as it was written and
            // skipped; the lines after it are still taken.
            const std::optional<QString> name = nameFromEscapedLine(line);
            if (!name) {
                AppMessageBox(withArg(QStringLiteral("QBErrIgnoreUnreadFile"), line), MB_ICONWARNING);
                continue;
            }
            const QString item = QFileInfo(*name).absoluteFilePath(); // the text alone: no look at the disk
            if (isFolderItem(item))
                AddFolder(item);
            else if (isFileItem(item))
                AddFile(item);
        }
        // Without this return the list file's own path would go on to the tests below, which are
        // meant for items the user wants hashed.
        return;
    }
    if (isFolderItem(path))
        AddFolder(path);
    else if (isFileItem(path))
        AddFile(path);
}

void TformHashes::addInputRow(const QString &path)
{
    auto *item = new QTreeWidgetItem;
    // The root folder "/" has no last component, so its whole path stands in for the name rather
    // than an empty cell.
    QString name = QFileInfo(path).fileName();
    if (name.isEmpty())
        name = path;
    item->setText(0, displayFileName(name));
    item->setText(1, displayFileName(hashFolderOf(path)));
    // The real path is kept here because the two columns hold text made for display, which need
    // not lead back to the file. inputPaths reads this value and not the cells.
    item->setData(0, Qt::UserRole, path);
    static QFileIconProvider icons;
    item->setIcon(0, icons.icon(QFileInfo(path)));
    // Kept sorted by name, without regard to ASCII case.
    int row = 0;
    // Walks past each row whose name sorts before or equal to the new one. With rows "a" and "C",
    // adding "B" stops at row 1, and adding "c" goes to row 2, behind its equal. Nothing looks for
    // duplicates, so the same path added twice gives two rows.
    while (row < m_inputs->topLevelItemCount()
           && m_inputs->topLevelItem(row)->text(0).compare(name, Qt::CaseInsensitive) <= 0)
        ++row;
    m_inputs->insertTopLevelItem(row, item);
    updateComputeEnabled();
}

void TformHashes::AddFilesFromDialog()
{
    const QStringList chosen = pickFiles(this, qbText(QStringLiteral("QBHashAddFiles")), m_addFilesFolder);
    for (const QString &path : chosen)
        if (isFileItem(path))
            AddFile(path);
    // The folder of the first choice is remembered for the next dialog, and the Add folder button
    // starts there too. A cancelled dialog gives an empty list and leaves the old folder in place.
    if (!chosen.isEmpty())
        m_addFilesFolder = QFileInfo(chosen.constFirst()).absolutePath();
}

// A folder stays one row, just like a file. Its files become known once a worker has listed them,
// in onFilesListed, so the recursive box can still be changed after the folder was added.
void TformHashes::AddFile(const QString &path) { addInputRow(path); }
void TformHashes::AddFolder(const QString &path) { addInputRow(path); }

QStringList TformHashes::inputPaths() const
{
    QStringList paths;
    for (int i = 0; i < m_inputs->topLevelItemCount(); ++i)
        paths << m_inputs->topLevelItem(i)->data(0, Qt::UserRole).toString();
    return paths;
}

// ---- Computation ----

bool TformHashes::isComputing() const { return !m_workerDone; }

// Takes the settings from the page, saves them, checks that there is something to compute, and
// only then drops the previous run and starts a new one. The return for a missing algorithm comes
// before the old results are touched, but after the settings were saved.
void TformHashes::ComputeHashes()
{
    m_cancel = false;
    bVirusTotalFetched = false;
    if (m_virusTotal->isChecked()) {
        // The key may still be on its way from the keyring, so the wait, bounded by KeyringWaitMs,
        // comes before the test; otherwise the user could be asked for a key that is already
        // stored. Whatever the answer, the hashes are computed.
        m_keyStore->loadOnce();
        m_keyStore->waitLoaded(KeyringWaitMs);
        if (virusTotalKey().isEmpty())
            changeApiKey();
    }
    m_settings = currentSettings();
    QString error;
    // A failure is told when the window closes, after a last try.
    if (!saveSettings(&error))
        qWarning("hash tool: settings not saved: %s", qPrintable(error));

    QStringList columns;
    for (int i = 0; i < HashAlgoCount; ++i)
        if (m_settings.Algorithms[std::size_t(i)] && isHashAlgoAvailable(THashAlgo(i)))
            columns << QLatin1String(hashAlgorithms()[std::size_t(i)].displayName);
    if (columns.isEmpty()) {
        AppMessageBox(qbText(QStringLiteral("QBHashErrNoAlgo")), MB_ICONERROR);
        return;
    }
    QStringList paths;
    // The rows may be old by now, so each path is looked up again. One that has vanished is
    // reported and left out of this run, while its row stays on the settings page.
    for (const QString &path : inputPaths()) {
        if (isFileItem(path) || isFolderItem(path))
            paths << path;
        else
            AppMessageBox(withArg(QStringLiteral("QBErrIgnoreUnreadFile"), displayFileName(path)), MB_ICONWARNING);
    }
    // The old worker has to be retired before the list is emptied. Its results come by index, and
    // after the retirement they no longer match the current generation, so they cannot land in the
    // records of the new run.
    retireWorker();
    m_hashList.clear();
    iVTNbrSubmission = iVTNbrReported = iVTNbrPositive = iVTNbrScans = iVTNbrOfUnk = 0;
    m_model->setVirusTotalIcons({}, false);
    // The columns are set before the widths below, because columnCount follows from them; with the
    // old columns in place the loop would size the wrong number.
    m_model->setHashColumns(columns);
    m_model->resetRows();
    for (int c = 0; c < m_model->columnCount(); ++c)
        m_results->setColumnWidth(c, c == HashResultsModel::ColVirusTotal ? 100 : 200);
    m_results->setColumnHidden(HashResultsModel::ColVirusTotal, !m_settings.VirusTotal);
    m_vtPanel->setVisible(m_settings.VirusTotal);
    m_changeKey->setVisible(m_settings.VirusTotal);
    m_pages->setCurrentIndex(1);
    startWorker(paths);
}

void TformHashes::startWorker(const QStringList &paths)
{
    // Each connection below keeps this number by value and compares it when its signal arrives. If
    // a run has number 4, ComputeHashes raises it to 5 in retireWorker and to 6 here, so a late
    // signal of run 4 is ignored. Giving the window as the context object makes signals from the
    // worker thread run in the window's thread, which is why the list and the model need no lock.
    const int generation = ++m_generation;
    m_hashThread = std::make_unique<THashThread>();
    THashThread *worker = m_hashThread.get();
    worker->Selected = m_settings.Algorithms;
    worker->countSelected();
    worker->Files = paths;
    worker->Recursive = m_settings.RecursiveInFolders;
    worker->IncludeHidden = ShowHiddenSystem;
    connect(worker, &THashThread::filesListed, this, [this, generation](const QStringList &files) {
        if (generation == m_generation)
            onFilesListed(files);
    });
    connect(worker, &THashThread::fileHashed, this,
            [this, generation](int index, const THashResultArray &results, const QString &errorMsg) {
                if (generation == m_generation)
                    onFileHashed(index, results, errorMsg);
            });
    connect(worker, &THashThread::progressChanged, this, [this, generation](int index, int percent) {
        if (generation == m_generation)
            m_model->setProgress(index, percent);
    });
    // For a retired worker this is the moment it can be freed without waiting. All finished ones
    // go at once, so several that ended close together may be cleared by the first signal, and the
    // later ones find nothing to erase.
    connect(worker, &QThread::finished, this, [this, generation] {
        if (generation == m_generation)
            onWorkerFinished();
        else
            std::erase_if(m_retired, [](const auto &w) { return w->isFinished(); });
    });
    // Set before the start, so that sorting is refused from the first moment of the run.
    m_workerDone = false;
    m_progressLabel->setText(qbText(QStringLiteral("QBListFindWait")));
    m_progressPanel->show();
    worker->start();
}

void TformHashes::onFilesListed(const QStringList &files)
{
    m_progressPanel->hide();
    // The place of a file in this list is the index that fileHashed and progressChanged use later.
    // The order therefore has to hold until the worker is done, and headerClicked turns sorting
    // down until then. The list was emptied by ComputeHashes, so appending starts at 0.
    for (const QString &file : files) {
        auto input = std::make_shared<THashInput>();
        input->FileToHash = file;
        m_hashList.append(input);
    }
    m_model->resetRows();
}

void TformHashes::onFileHashed(int index, const THashResultArray &results, const QString &errorMsg)
{
    if (index < 0 || index >= m_hashList.size())
        return;
    THashInput &input = *m_hashList[index];
    input.Hashes = results;
    input.ErrorMsg = errorMsg;
    m_model->markHashed(index);
}

void TformHashes::onWorkerFinished()
{
    m_workerDone = true;
    m_model->setProgress(-1, 100);
    // Either mark counts: the window's own, set when the user goes back or closes, or the one on
    // the worker. A cancelled run gets no copy menu, no widened columns and no lookup.
    const bool cancelled = m_cancel || (m_hashThread && m_hashThread->isCancelled());
    if (!cancelled) {
        rebuildCopyMenu();
        clearVirusTotalPanel();
        // A digest shows whole (the table scrolls sideways), never cut at the column's edge.
        for (int c = HashResultsModel::FirstHashColumn; c < m_model->columnCount(); ++c) {
            // Fitting a column to its contents can also make it narrower, so the old width is kept
            // as the lower bound: from 200, contents of 320 give 320, and contents of 90 stay at
            // 200.
            const int before = m_results->columnWidth(c);
            m_results->resizeColumnToContents(c);
            m_results->setColumnWidth(c, std::max(before, m_results->columnWidth(c)));
        }
    }
    // Listeners hear of the end before the VirusTotal lookup starts, and of a cancelled run as
    // well. The hashes are complete at this point, the lookup results are not.
    Q_EMIT computationFinished(cancelled);
    if (!cancelled && m_virusTotal->isChecked())
        runVirusTotalLookup();
}

// A worker that is still running is cancelled and kept until it ends; its results are ignored.
void TformHashes::retireWorker()
{
    // The generation goes up first, even without a worker. From here on nothing the old run sends
    // is applied, whether or not its thread has ended.
    m_generation++;
    m_vtClient.reset();
    m_uploadClient.reset();
    if (!m_hashThread)
        return;
    m_hashThread->cancel();
    // Destroying a worker stops and joins it, which would hold up the window while a large file is
    // being read. A running one is therefore moved to m_retired, where its own finished signal
    // clears it away.
    if (m_hashThread->isFinished())
        m_hashThread.reset();
    else
        m_retired.push_back(std::move(m_hashThread));
    // For the window the run is over at once, although the thread may still be winding down in
    // m_retired.
    m_workerDone = true;
}

void TformHashes::cancelAndBackToSettings()
{
    m_cancel = true;
    // Comes before the list is emptied, for the same reason as in ComputeHashes. The input rows
    // are not touched, so the user finds the settings page as it was left.
    retireWorker();
    m_pages->setCurrentIndex(0);
    m_hashList.clear();
    m_model->resetRows();
}

bool TformHashes::saveSettings(QString *error)
{
    if (m_iniPath.isEmpty()) // no settings file to keep them in
        return true;
    // Only the keys changed here go into the file as it is now: another hash tool or the file
    // manager may have saved since.
    m_settingsUnsaved = !m_ownSettings.save(
        m_iniPath, [settings = m_settings](IniDocument &doc) { settings.write(doc); }, error);
    // The failure is remembered, so that closeEvent tries again and tells the user only if that
    // fails too. A later save that works clears the mark.
    return !m_settingsUnsaved;
}

void TformHashes::closeEvent(QCloseEvent *event)
{
    m_cancel = true;
    retireWorker();
    QString error;
    // What is tried again is m_settings as ComputeHashes last took it, not the present state of
    // the boxes. A failure is reported but does not keep the window open.
    if (m_settingsUnsaved && !saveSettings(&error))
        ReportSettingsNotSaved(m_iniPath, error, this);
    QWidget::closeEvent(event);
}

// ---- Sorting ----

void TformHashes::headerClicked(int column)
{
    if (!m_workerDone) {
        QApplication::beep();
        return;
    }
    // A first click on a column sorts upwards, a second click on the same one downwards, a third
    // upwards again. Moving to another column always begins upwards.
    m_sortDescending = column == m_sortedColumn ? !m_sortDescending : false;
    m_sortedColumn = column;
    m_model->sortResults(column, m_sortDescending);
}

// ---- Copy menu ----

void TformHashes::rebuildCopyMenu()
{
    // The entries follow the order of hashResultNames, and updateCopyHints pairs entry k with hash
    // k of a record. Both orders have to stay the same, or an entry would copy the value of
    // another algorithm.
    m_copyMenu->clear();
    for (const QString &name : hashResultNames(m_hashList)) {
        QAction *action = m_copyMenu->addAction(withArg(QStringLiteral("QBHashCopyValueToClipboard"), name));
        // The value copied is kept in the entry's data and shown as its hint.
        connect(action, &QAction::triggered, this, [action] { QGuiApplication::clipboard()->setText(action->data().toString()); });
    }
}

// Different selected rows may belong to the same file, and fileRowOf can answer with a negative
// number for a row that has none. The result holds each file once, so a size of 1 means one file
// and not one selected line.
QList<int> TformHashes::selectedFileRows() const
{
    QList<int> rows;
    for (const QModelIndex &index : m_results->selectionModel()->selectedRows()) {
        const int row = m_model->fileRowOf(index);
        if (row >= 0 && !rows.contains(row))
            rows << row;
    }
    return rows;
}

void TformHashes::updateCopyHints()
{
    const QList<int> rows = selectedFileRows();
    if (rows.size() != 1)
        return;
    const THashInput &input = *m_hashList.at(rows.first());
    const QList<QAction *> actions = m_copyMenu->actions();
    // Bounded by both lists, because a file that has not been hashed may hold fewer results than
    // the menu has entries.
    for (int k = 0; k < actions.size() && k < input.Hashes.size(); ++k) {
        actions[k]->setData(input.Hashes.at(k).HashValue);
        actions[k]->setToolTip(input.Hashes.at(k).HashValue);
    }
}

void TformHashes::showCopyMenu(const QPoint &pos)
{
    const QModelIndex index = m_results->indexAt(pos);
    // A right click outside the selection moves the selection to that row. A click on a row
    // already selected leaves a selection of several rows as it is.
    if (index.isValid() && !m_results->selectionModel()->isSelected(index))
        m_results->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    updateCopyHints();
    // The menu is filled when a run ends without being cancelled, so before the first such end
    // there is nothing to show.
    if (!m_copyMenu->isEmpty())
        m_copyMenu->popup(m_results->viewport()->mapToGlobal(pos));
}

// ---- Saving ----

void TformHashes::SaveToCsv()
{
    if (m_hashList.isEmpty())
        return;
    // The filter text keeps the "description|pattern" pairs of the catalogue.
    const QStringList parts = qbText(QStringLiteral("QBHashCsvFilter")).split(QLatin1Char('|'));
    QStringList filters;
    // Takes the descriptions at 0, 2 and so on and passes over the patterns. The catalogue text
    // splits into four parts and gives two filters; an odd part at the end, without its pattern,
    // is left out.
    for (int i = 0; i + 1 < parts.size(); i += 2)
        filters << parts.at(i);
    int filterIndex = 0;
    const QString path = AskSavePath(QString(), filters, &filterIndex);
    if (path.isEmpty())
        return;
    const QChar separator = filterIndex == 1 ? QLatin1Char('\t') : QLatin1Char(',');
    QString error;
    if (!writeHashOutput(path, buildHashTable(m_hashList, separator), &error))
        AppMessageBox(error, MB_ICONERROR);
}

void TformHashes::SaveToFiles(const QList<int> &resultIndexes)
{
    if (m_hashList.isEmpty())
        return;
    // Proposed in the hashed files' folder, where a check finds them by the names written.
    QString proposed = hashedFilesFolder(m_hashList);
    // AskSavePath splits the proposal at its last slash. Without one at the end, "/data" would
    // open the root folder with "data" as the file name.
    if (!proposed.endsWith(QLatin1Char('/')))
        proposed += QLatin1Char('/');
    // One file lends its name without the last suffix: "/data/a.tar.gz" proposes "/data/a.tar".
    // With several files the name is left to the user.
    if (m_hashList.size() == 1)
        proposed += QFileInfo(m_hashList.first()->FileToHash).completeBaseName();
    const QString base = AskSavePath(proposed, {}, nullptr);
    if (base.isEmpty())
        return;
    // Asked for each file name already taken, since one base name can lead to several files and
    // the dialog itself does not ask. Closing the box without an answer counts as cancel.
    const auto outcome = saveChecksumFiles(m_hashList, resultIndexes, base, [this](const QString &name) {
        switch (AppMessageBox(withArg(QStringLiteral("QBHashSaveCollision"), name), MB_YESNOCANCEL | MB_ICONQUESTION)) {
        case IDYES: return SaveCollisionAnswer::Overwrite;
        case IDNO: return SaveCollisionAnswer::Rename;
        default: return SaveCollisionAnswer::Cancel;
        }
    });
    // One message is shown, the gravest first: an error hides a cancel, and either of them hides
    // the list of names left out of the SFV file.
    if (!outcome.error.isEmpty())
        AppMessageBox(outcome.error, MB_ICONERROR);
    else if (outcome.aborted)
        AppMessageBox(qbText(QStringLiteral("QBArcErrEAborted")), MB_ICONERROR);
    else if (!outcome.leftOut.isEmpty())
        AppMessageBox(withArg(QStringLiteral("QBHashSfvLeftOut"), sfvLeftOutList(outcome.leftOut)),
                      MB_ICONWARNING);
    else
        AppMessageBox(qbText(QStringLiteral("QBOpsEndSuccess")), MB_ICONINFORMATION);
}

void TformHashes::chooserDroppingDown() { m_chooser->fill(hashResultNames(m_hashList)); }

void TformHashes::showSaveChooser()
{
    // Filling comes first because the size measured next depends on the entries, and they follow
    // the results present at this moment.
    chooserDroppingDown();
    m_saveMenu->adjustSize();
    const QSize size = m_saveMenu->sizeHint();
    const QScreen *screen = m_saveToFiles->screen();
    const QRect area = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), size);
    const QRect button(m_saveToFiles->mapToGlobal(QPoint(0, 0)), m_saveToFiles->size());
    // Below the button when there is room, else above it; moved sideways to stay on the screen.
    QPoint at(button.left(), button.bottom() + 1);
    // The bottom of a QRect is its last row, hence the 1 added. On an area of 1080 rows from 0,
    // with a button from 1000 to 1029 and a menu of 300, the menu would end at 1330, past 1080;
    // 1000 less 300 is 700, still on the screen, so it opens at 700.
    if (at.y() + size.height() > area.bottom() + 1 && button.top() - size.height() >= area.top())
        at.setY(button.top() - size.height());
    // On an area 1920 wide from 0, a menu of 400 placed at 1700 moves to 1520. The inner max is
    // for a menu larger than the screen: std::clamp needs an upper bound not below the lower one,
    // and the menu then starts at the left or top edge.
    at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
    at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height())));
    m_saveMenu->popup(at);
}

void TformHashes::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A window gets this event again whenever it is shown after being hidden; skins and theme are
    // set up on the first one.
    if (m_shown)
        return;
    m_shown = true;
    LoadSkinsFromFolders();
    // A skin name that is not among those loaded falls back to "Default", so the folders have to
    // be read before this test. With no name given, the current skin stays and the theme is still
    // applied below.
    if (!m_skinName.isEmpty())
        SkinManager().SetSkin(SkinManager().HasSkin(m_skinName) ? m_skinName : QStringLiteral("Default"));
    ApplyThemeToControlTree(this);
}

void TformHashes::chooserConfirmed()
{
    // The menu goes first, since saving opens a file dialog and message boxes, which would
    // otherwise compete with an open popup for the input. The rows checked are positions in the
    // list from hashResultNames, which SaveToFiles takes as result indexes.
    m_saveMenu->hide();
    SaveToFiles(m_chooser->checkedRows());
}

// ---- Role ----

int HashToolMain(const QStringList &arguments)
{
    // The paths have to be set before IniFilePath is used, by LoadSettings and by the window.
    InitSettingsPaths();
    LoadSettings(IniFilePath);
    TformHashes window(IniFilePath);
    // The window's caption says what it is; the title of the role would only repeat it after it.
    QGuiApplication::setApplicationDisplayName(window.windowTitle());
    window.ShowHiddenSystem = ShowHiddenSystem;
    if (!GUIFont.isEmpty())
        window.setFont(QFont(GUIFont, GUIFontSize > 0 ? GUIFontSize : -1));
    // The file manager hands one path (its list file, or the item) and its skin; the desktop's
    // action hands the files chosen there, every one a full path, or none when it was started
    // from a menu or a dock: the tool then asks for files.
    const QStringList given = arguments.mid(2);
    QString skin;
    QStringList paths = given.mid(0, 1);
    // The first argument counts as a path whatever it looks like. After it, the first one without
    // a leading slash is the skin: "/tmp/QBHash.lst" and "Dark" give one path and a skin, while
    // "/a/1.txt" and "/a/2.txt" give two paths. Once a skin is found, whatever follows is taken as
    // a path.
    for (const QString &argument : given.mid(1)) {
        if (argument.startsWith(QLatin1Char('/')) || !skin.isNull())
            paths << argument;
        else
            skin = argument;
    }
    // Has to come before show, because the first showEvent reads the name and applies the skin.
    window.setSkinName(RoleSkinName(skin));
    for (const QString &path : paths)
        window.takeArgument(path);
    window.show();
    // The zero timer fires once the event loop runs, so the file dialog opens over a window
    // already shown and does not hold up the start. It depends on the arguments given, not on
    // whether any of them was accepted as an input.
    if (paths.isEmpty())
        QTimer::singleShot(0, &window, &TformHashes::AddFilesFromDialog);
    return QApplication::exec();
}

} // namespace qb
