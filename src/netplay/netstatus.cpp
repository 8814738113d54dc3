/*
 * Turns a NetStatus snapshot into the words the player reads. NetStatusText picks a sentence by
 * state and fills it from the fields that belong to that state, with the help of the waiting, side
 * and path texts. Nothing is kept between calls. Values not yet known, such as a negative time or
 * an empty code, select a shorter wording.
 */
#include "netplay/netstatus.h"

namespace mofuron::ui {

namespace {

// A colon in the address marks it as IPv6, which needs brackets to keep its own colons apart from
// the port's: 2001:db8::7 with port 47650 gives [2001:db8::7]:47650.
QString WithPort(const QString& address, uint16_t port) {
    if (address.contains(QLatin1Char(':')))
        return QStringLiteral("[%1]:%2").arg(address).arg(port);
    return QStringLiteral("%1:%2").arg(address).arg(port);
}

QString Waiting(const NetStatus& s) {
    if (s.lobby)
        return s.code.isEmpty()
                   ? QStringLiteral("ロビーに部屋を作っています…")
                   : QStringLiteral("招待コード %1 を相手に伝えてください").arg(s.code);
    // Only the first address fits the one status line; AddressesToGive lists them all. With no
    // address known, the port alone is shown.
    const QString first = s.addresses.isEmpty() ? QStringLiteral("ポート %1").arg(s.port)
                                                : WithPort(s.addresses.first(), s.port);
    return QStringLiteral("相手を待っています  %1").arg(first);
}

} // namespace

QString SideText(bool host) {
    return host ? QStringLiteral("あなたは 1P (下)") : QStringLiteral("あなたは 2P (上)");
}

QString PathText(NetStatus::Path path) {
    switch (path) {
    case NetStatus::Path::Direct:
        return QStringLiteral("直接つながりました");
    case NetStatus::Path::Relayed:
        return QStringLiteral("中継サーバー経由");
    case NetStatus::Path::Unknown:
        break;
    }
    return {};
}

QString AddressesToGive(const NetStatus& s) {
    if (s.lobby)
        return s.code;
    QStringList lines;
    for (const QString& a : s.addresses)
        lines << WithPort(a, s.port);
    return lines.join(QLatin1Char('\n'));
}

QString NetStatusWord(NetStatus::State state) {
    switch (state) {
    case NetStatus::State::Waiting:
        return QStringLiteral("待機中");
    case NetStatus::State::Joining:
        return QStringLiteral("参加中");
    case NetStatus::State::Connected:
        return QStringLiteral("対戦中");
    case NetStatus::State::NotAnswering:
        return QStringLiteral("応答なし");
    case NetStatus::State::Ended:
        return QStringLiteral("終了");
    case NetStatus::State::Watching:
        return QStringLiteral("観戦中");
    }
    // Reached only by a value outside the enum. With no default label, a compiler that warns about
    // unhandled enumerators points here when a state is added.
    return {};
}

QString NetStatusText(const NetStatus& s) {
    switch (s.state) {
    case NetStatus::State::Waiting:
        return Waiting(s);
    case NetStatus::State::Watching:
        return QStringLiteral("%1 を観戦しています  (%2 秒遅れ)")
            .arg(s.joining)
            .arg(static_cast<double>(s.behindMs) / 1000.0, 0, 'f', 1);
    case NetStatus::State::Joining:
        if (s.onlooker)
            return QStringLiteral("%1 の観戦を始めています…").arg(s.joining);
        // A countdown of 0 is still shown; only a negative value means there is none.
        if (s.secondsLeft < 0)
            return QStringLiteral("%1 に参加しています…").arg(s.joining);
        return QStringLiteral("%1 に参加しています… あと %2 秒").arg(s.joining).arg(s.secondsLeft);
    case NetStatus::State::Connected: {
        const QString trip =
            s.roundTrip >= 0 ? QStringLiteral("  往復 %1 ms").arg(s.roundTrip) : QString();
        // Through a lobby the other side's address is the pipe's stand-in: the
        // path says more.
        if (s.lobby)
            return QStringLiteral("%1  %2%3").arg(SideText(s.host), PathText(s.path), trip);
        return QStringLiteral("%1  相手 %2%3").arg(SideText(s.host), s.opponent, trip);
    }
    case NetStatus::State::NotAnswering:
        return QStringLiteral("%1  相手の応答がありません (あと %2 秒)")
            .arg(SideText(s.host))
            .arg(s.secondsLeft);
    case NetStatus::State::Ended:
        // The joining word runs on into the waiting text, so that without a lobby it reads as
        // waiting for the next opponent.
        if (s.waitingAgain)
            return s.how + QStringLiteral("  次の") + Waiting(s);
        return s.how;
    }
    return {};
}

} // namespace mofuron::ui
