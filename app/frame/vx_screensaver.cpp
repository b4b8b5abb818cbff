#include "app/frame/vx_screensaver.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QVariant>
#include <atomic>
#include <cstdlib>

namespace {

constexpr const char* kService = "org.freedesktop.ScreenSaver";
constexpr const char* kPath = "/org/freedesktop/ScreenSaver";
constexpr const char* kInterface = "org.freedesktop.ScreenSaver";

std::atomic<unsigned> g_connections{0};

QDBusMessage Call(const char* member) {
  return QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                        QString::fromLatin1(kInterface), QString::fromLatin1(member));
}

}  // namespace

// The inhibition lives as long as the connection that asked for it (a
// screen saver drops the inhibitions of a client that goes away), so the
// object keeps a connection of its own to the session bus of this moment.
VXScreenSaverInhibit::VXScreenSaverInhibit(const std::string& reason) {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address || !*address) return;
  connection_ = "quillory-screensaver-" + std::to_string(++g_connections);
  const QString name = QString::fromStdString(connection_);
  QDBusConnection bus = QDBusConnection::connectToBus(QString::fromLocal8Bit(address), name);
  // Without a screen saver on the bus the call comes back at once with an
  // error.
  if (bus.isConnected()) {
    QDBusMessage call = Call("Inhibit");
    call << QStringLiteral("quillory_de") << QString::fromStdString(reason);
    const QDBusMessage reply = bus.call(call, QDBus::Block, kTimeoutMs);
    bool ok = false;
    const uint cookie =
        reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
            ? reply.arguments().first().toUInt(&ok)
            : 0;
    if (ok) {
      cookie_ = cookie;
      inhibited_ = true;
      return;
    }
  }
  QDBusConnection::disconnectFromBus(name);
  connection_.clear();
}

VXScreenSaverInhibit::~VXScreenSaverInhibit() {
  if (connection_.empty()) return;
  const QString name = QString::fromStdString(connection_);
  {
    QDBusConnection bus(name);
    if (inhibited_ && bus.isConnected()) {
      QDBusMessage call = Call("UnInhibit");
      call << static_cast<uint>(cookie_);
      bus.call(call, QDBus::Block, kTimeoutMs);
    }
  }
  QDBusConnection::disconnectFromBus(name);
}
