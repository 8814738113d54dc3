// The dialog that asks where to join: an address or an invite code checked as
// it is typed, the default port shown, the last address joined remembered in
// the user's config. A code needs a lobby: without one, the dialog says so.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace mofuron::ui {

class JoinDialog : public QDialog {
  public:
    // Starts with address in the field; problem, if any, says what went wrong
    // the last time (a join that failed).
    // lobby: the lobby a code would go through, or empty.
    explicit JoinDialog(const QString& address, const QString& problem = {},
                        const QString& lobby = {}, QWidget* parent = nullptr);

    // The address as typed, without spaces around it; a code in its canonical form.
    QString address() const;
    // Why text is neither an address to join nor (with a lobby) an invite
    // code, in the player's words; empty when it is one.
    static QString Problem(const QString& text, bool lobby = false);

    QLineEdit* field() const { return field_; }
    QPushButton* joinButton() const { return join_; }
    QLabel* message() const { return message_; }

    void accept() override;

  private:
    void check();

    QLineEdit* field_;
    QLabel* message_;
    QPushButton* join_;
    QString problem_; // shown until the field changes
    bool lobby_;
};

// The last address joined from this account, or empty; and keeping one (the
// user's config, $XDG_CONFIG_HOME/mofuron/mofuron.conf; an address, no secret).
QString LastJoinAddress();
void RememberJoinAddress(const QString& address);
// The lobby named in the user's config (key "lobby"), or empty.
QString ConfiguredLobby();

} // namespace mofuron::ui
