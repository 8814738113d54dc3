// Serves, the hold rule and the flights of both puffs.
#include "players/players.h"

namespace mofuron {

bool Serve(Form1& f, Side side) {
    const SideView& v = ViewOf(side);
    if ((f.*v.serveMarker).Visible != True || f.Timer_P.Enabled() != False ||
        (f.*v.puffTimer).Enabled() != False)
        return false;
    // Diagonally away from the server, to the right from the bottom and to the
    // left from the top.
    f.Dir_X = -v.towardOther;
    f.Dir_Y = v.towardOther;
    f.Speed_X = 8;
    f.Speed_Y = 4;
    // The ball sits on the character's far edge, centres aligned.
    const Sprite& server = f.*v.character;
    f.Mofuron.Left = server.Left + 4;
    f.Mofuron.Top =
        side == Side::Bottom ? server.Top - f.Mofuron.Height : server.Top + server.Height;
    f.Timer_P.SetEnabled(true);
    return true;
}

void PlacePuff(Form1& f, Side side) {
    const Sprite& w = f.*ViewOf(side).character;
    Sprite& puff = f.*ViewOf(side).puff;
    puff.Top = side == Side::Bottom ? w.Top : w.Top + 8;
    puff.Left = w.Left + 4;
}

void Shoot(Form1& f, Side side) {
    // No serve, no count, no timer during the goal pause.
    if (f.GOOL(3).Visible == True)
        return;
    Serve(f, side);
    // Auto-repeats count too.
    int32_t& hold = f.*ViewOf(side).hold;
    hold = hold + 1;
    // A puff leaves only on a first press, and only when none is flying.
    Timer& flight = f.*ViewOf(side).puffTimer;
    if (hold == 1 && flight.Enabled() == False)
        PlacePuff(f, side);
    // Every time, also when nothing was placed: a parked puff then steps once
    // past its reach and parks again.
    flight.SetEnabled(true);
}

void Timer_1P_B_Timer(Form1& f) {
    // Up 16.
    f.Bresh_1P.Top = f.Bresh_1P.Top - 16;
    // At its reach the flight ends and the puff parks above the field.
    if (f.Bresh_1P.Top <= static_cast<float>(f.Reach_1P)) {
        f.Timer_1P_B.SetEnabled(false);
        f.Bresh_1P.Top = -48;
    }
}

void Timer_2P_B_Timer(Form1& f) {
    // Down 16.
    f.Bresh_2P.Top = f.Bresh_2P.Top + 16;
    // Player 2's puff ends at its reach and parks below the field.
    if (f.Player名_2P.Caption == "2P" && f.Bresh_2P.Top >= static_cast<float>(f.Reach_2P)) {
        f.Timer_2P_B.SetEnabled(false);
        f.Bresh_2P.Top = f.StatusBar1.Top + 32;
    }
    // The computer's puff goes on hidden from its reach until it has left the
    // field; only then is its flight over.
    if (f.Player名_2P.Caption == "COM" && f.Bresh_2P.Top >= static_cast<float>(f.Reach_2P)) {
        f.Bresh_2P.Visible = False;
        // The 333 is fixed, not read from the status bar.
        if (f.Bresh_2P.Top >= 333) {
            f.Timer_2P_B.SetEnabled(false);
            f.Bresh_2P.Top = f.StatusBar1.Top + 32;
            f.Bresh_2P.Visible = True;
        }
    }
}

} // namespace mofuron
