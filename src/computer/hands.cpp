// The computer's hands: its puff at a ball below its line, and body touches at its line.
#include "computer/computer.h"
#include "players/players.h"
#include "rally/rally.h"

namespace mofuron {

namespace {

// A shot threshold: the quotient of two whole numbers in single precision.
float Threshold(int num, int den) {
    return static_cast<float>(static_cast<double>(num) / den);
}

// The shot decision of both shot timers, by the slope from the ball to the
// character; gap measures from fresh positions.
void ShotDecision(Form1& f, float (*gap)(const Form1&)) {
    // Depth and gap; zero in either never shoots and keeps the division defined.
    const auto depth = [](const Form1& g) { return static_cast<float>(g.Mofuron.Top - 40); };
    if (depth(f) == 0 || gap(f) == 0)
        return;
    const auto slope = [&](const Form1& g) { return static_cast<float>(depth(g) / gap(g)); };
    // The steepest slope that still shoots, by the ball's way and speed: a ball
    // moving down, away from the computer, or rising toward it.
    struct Row {
        int32_t dirY, speedX;
        int num, den;
    };
    static constexpr Row kRows[] = {
        {1, 5, 9, 5}, {1, 8, 3, 2}, {1, 10, 7, 5}, {-1, 5, 23, 5}, {-1, 8, 5, 2}, {-1, 10, 9, 5},
    };
    for (const Row& r : kRows) {
        if (f.Dir_Y == r.dirY && f.Speed_X == r.speedX && slope(f) >= Threshold(r.num, r.den))
            Shoot_COM(f);
    }
}

// From the ball's right edge to the character's left edge.
float GapFromLeft(const Form1& f) {
    return static_cast<float>(f.Windy_2P.Left - (f.Mofuron.Left + 16));
}

// From 4 px inside the character's right edge to the ball's left edge.
float GapFromRight(const Form1& f) {
    return static_cast<float>(f.Mofuron.Left - (f.Windy_2P.Left + 20));
}

} // namespace

void Shoot_COM(Form1& f) {
    PlacePuff(f, Side::Top);
    f.Timer_2P_B.SetEnabled(true);
}

void Timer_C1_SR_Timer(Form1& f) {
    // One computer puff at a time.
    if (f.Timer_2P_B.Enabled() == True)
        return;
    ShotDecision(f, GapFromLeft);
}

void Timer_C1_SL_Timer(Form1& f) {
    // One computer puff at a time.
    if (f.Timer_2P_B.Enabled() == True)
        return;
    ShotDecision(f, GapFromRight);
}

void Timer_C_Timer(Form1& f) {
    // No body touch while the computer's puff flies.
    if (f.Timer_2P_B.Enabled() == True)
        return;
    // The inclusive box around the character, Top bounds first.
    const float C = f.Windy_2P.Left;
    const float T = f.Windy_2P.Top;
    if (!(f.Mofuron.Top >= static_cast<float>(T - 8) &&
          f.Mofuron.Top <= static_cast<float>(T + 24)))
        return;
    if (!(f.Mofuron.Left >= static_cast<float>(C - 12) &&
          f.Mofuron.Left <= static_cast<float>(C + 20)))
        return;
    // Counts like a puff hit of the computer.
    Hit_COM(f);
    CountStrike(f, Side::Top);
}

void Hit_COM(Form1& f) {
    const float P = f.Mofuron.Left;
    const float C = f.Windy_2P.Left;
    // Near the centre: steep.
    if (C < static_cast<float>(P + 1.2) && static_cast<float>(P - 9.2) < C) {
        f.Speed_X = 5;
        f.Speed_Y = 7;
    }
    // Exactly the opposite of the steep case: flat far out, middle otherwise.
    if (C <= static_cast<float>(P - 9.2) || static_cast<float>(P + 1.2) <= C) {
        if (C < static_cast<float>(P - 17.4) || static_cast<float>(P + 9.4) < C) {
            f.Speed_X = 10;
            f.Speed_Y = 2;
        } else {
            f.Speed_X = 8;
            f.Speed_Y = 4;
        }
    }
    // Away from the character's centre; dead centre keeps its way.
    if (static_cast<float>(C + 4) < P)
        f.Dir_X = 1;
    else if (static_cast<float>(C + 4) > P)
        f.Dir_X = -1;
}

} // namespace mofuron
