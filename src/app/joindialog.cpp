/*
 * Asks the player for a game to join, and reads and writes the join settings in the user's config.
 * Problem() is the one judge of the text: check() uses it after each edit to switch the join
 * button and set the message, and accept() asks it again before closing. A message from an earlier
 * failed join waits in problem_ and is shown first until the text changes. The dialog leaves the
 * config alone; the free functions at the end handle it for the caller.
 */
#include "app/joindialog.h"

#include "lobby/code.h"
#include "net/port.h"
#include "netplay/resolver.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

#include <string>

namespace mofuron::ui {

namespace {

QSettings UserConfig() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("mofuron"),
                     QStringLiteral("mofuron"));
}

const QString kLastKey = QStringLiteral("join/last");

} // namespace

JoinDialog::JoinDialog(const QString& address, const QString& problem, const QString& lobby,
                       QWidget* parent)
    : QDialog(parent), field_(new QLineEdit(this)), message_(new QLabel(this)), problem_(problem),
      lobby_(!lobby.isEmpty()) {
    setWindowTitle(QStringLiteral("モフロン！ — 参加"));
    auto* column = new QVBoxLayout(this);
    auto* prompt = new QLabel(QStringLiteral("参加するゲームの宛先 (ホスト名か IP アドレス)\n"
                                             "か、招待コード (+XXXX-XXXX)\n"
                                             "ポートを付けないときは %1 番です。")
                                  .arg(net::kDefaultPort),
                              this);
    if (lobby_)
        prompt->setText(prompt->text() +
                        QStringLiteral("\n招待コードはロビー %1 を通ります。").arg(lobby.left(64)));
    column->addWidget(prompt);
    // Filled before textChanged is connected below; otherwise setting the text would wipe problem_
    // before it was ever shown.
    field_->setText(address);
    field_->setPlaceholderText(
        QStringLiteral("+K7QM-2XPA, 192.168.1.5:%1, host, [::1]:%1").arg(net::kDefaultPort));
    field_->setMaxLength(300);
    column->addWidget(field_);
    message_->setWordWrap(true);
    QPalette p = message_->palette();
    p.setColor(QPalette::WindowText, QColor(160, 0, 0));
    message_->setPalette(p);
    column->addWidget(message_);
    auto* buttons = new QDialogButtonBox(this);
    join_ = buttons->addButton(QStringLiteral("参加する"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("やめる"), QDialogButtonBox::RejectRole);
    join_->setDefault(true);
    column->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &JoinDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &JoinDialog::reject);
    connect(field_, &QLineEdit::textChanged, this, [this] {
        problem_.clear();
        check();
    });
    check();
    setMinimumWidth(340);
}

QString JoinDialog::address() const {
    const QString t = field_->text().trimmed();
    if (const auto code = lobby::NormalizeCode(t.toStdString()))
        return QString::fromStdString(*code);
    return t;
}

QString JoinDialog::Problem(const QString& text, bool lobby) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return QStringLiteral("宛先を入れてください");
    // A missing lobby is reported before an incomplete code, since even a whole code could not be
    // used without one.
    if (lobby::IsInviteCode(t.toStdString())) {
        if (!lobby)
            return QStringLiteral("招待コードで参加するにはロビーが要ります: --lobby か "
                                  "MOFURON_LOBBY か設定ファイルの lobby= で指定してください");
        if (!lobby::NormalizeCode(t.toStdString()))
            return QStringLiteral("招待コードは + と 8 文字です (+XXXX-XXXX)");
        return {};
    }
    std::string why;
    // Only whether the text parses counts here; the result is dropped, and why explains a failure.
    if (!netplay::ParseHostPort(t.toStdString(), net::kDefaultPort, why))
        return QStringLiteral("この宛先は読めません: %1").arg(QString::fromStdString(why));
    return {};
}

void JoinDialog::check() {
    const QString problem = Problem(field_->text(), lobby_);
    // An empty field is no mistake yet: the button waits quietly.
    const bool quiet = field_->text().trimmed().isEmpty();
    // Follows the text alone: after a failed join problem_ is shown, yet the same address can be
    // tried again unchanged.
    join_->setEnabled(problem.isEmpty());
    message_->setText(!problem_.isEmpty() ? problem_ : quiet ? QString() : problem);
}

// An empty field, which check() leaves without a message, gets one here.
void JoinDialog::accept() {
    // A mistake is said here, and the dialog stays.
    if (!Problem(field_->text(), lobby_).isEmpty()) {
        problem_.clear();
        message_->setText(Problem(field_->text(), lobby_));
        return;
    }
    QDialog::accept();
}

QString LastJoinAddress() {
    // A key not yet in the config gives an empty string.
    return UserConfig().value(kLastKey).toString();
}

QString ConfiguredLobby() {
    return UserConfig().value(QStringLiteral("lobby")).toString().trimmed();
}

void RememberJoinAddress(const QString& address) {
    QSettings config = UserConfig();
    // setValue may hold the value in memory at first; the destructor of config writes it out when
    // this function returns.
    config.setValue(kLastKey, address);
}

} // namespace mofuron::ui
