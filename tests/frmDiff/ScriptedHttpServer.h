// SPDX-License-Identifier: GPL-3.0-or-later
// A small HTTP server on 127.0.0.1 for tests: scripted answers, raw requests kept.
#pragma once

#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

// Answers each request with the next scripted answer; an empty answer drops the connection.
// Keeps the raw requests it received.
class ScriptedHttpServer : public QTcpServer
{
public:
    QList<QByteArray> answers;
    QList<QByteArray> requests;

    static QByteArray response(int status, const QByteArray &body, const char *reason = "OK")
    {
        return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\nContent-Type: application/json\r\n"
               "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }

protected:
    void incomingConnection(qintptr handle) override
    {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(handle);
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            *buffer += socket->readAll();
            const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
            if (headerEnd < 0)
                return;
            qsizetype length = 0;
            for (const QByteArray &line : buffer->left(headerEnd).split('\n'))
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            if (buffer->size() < headerEnd + 4 + length)
                return;
            requests << *buffer;
            const QByteArray answer = answers.isEmpty() ? QByteArray() : answers.takeFirst();
            if (answer.isEmpty()) {
                socket->abort();
                return;
            }
            socket->write(answer);
            socket->disconnectFromHost();
        });
    }
};

// Answers each request with the headers of a long answer (`announced` bytes) and its first `sent`
// bytes, then keeps the connection open; notes when the client goes.
class StallingHttpServer : public QTcpServer
{
public:
    StallingHttpServer(qint64 announced, int sent) : m_announced(announced), m_sent(sent) {}
    bool clientGone = false;
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }

protected:
    void incomingConnection(qintptr handle) override
    {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(handle);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            socket->readAll();
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(m_announced) + "\r\n\r\n" +
                          QByteArray(m_sent, 'x'));
        });
        connect(socket, &QTcpSocket::disconnected, this, [this] { clientGone = true; });
    }

private:
    qint64 m_announced;
    int m_sent;
};
