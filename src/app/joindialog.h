// The dialog that asks where to join: an address checked as it is typed, the
// default port shown, the last address joined remembered in the user's config.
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
    explicit JoinDialog(const QString& address, const QString& problem = {},
                        QWidget* parent = nullptr);

    // The address as typed, without spaces around it.
    QString address() const;
    // Why text is no address to join, in the player's words; empty when it is one.
    static QString Problem(const QString& text);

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
};

// The last address joined from this account, or empty; and keeping one (the
// user's config, $XDG_CONFIG_HOME/mofuron/mofuron.conf; an address, no secret).
QString LastJoinAddress();
void RememberJoinAddress(const QString& address);

} // namespace mofuron::ui
