// The ball tick: the heartbeat of a rally.
#include "rally/rally.h"

namespace mofuron {

void Timer_P_Timer(Form1& f) {
    // Move the ball one step, both coordinates in one move; nothing is clamped.
    f.Mofuron.Move(f.Mofuron.Left + static_cast<float>(f.Speed_X * f.Dir_X),
                   f.Mofuron.Top + static_cast<float>(f.Speed_Y * f.Dir_Y));

    // Advance the clock by one tick of ball time.
    f.Clock_ms = f.Clock_ms + f.Tick_ms;
    if (f.Clock_ms == 1000) {
        f.残り時間_秒.Caption = Str(static_cast<int64_t>(Val(f.残り時間_秒.Caption) + 1));
        if (Val(f.残り時間_秒.Caption) == 60) {
            f.残り時間_分.Caption = Str(static_cast<int64_t>(Val(f.残り時間_分.Caption) + 1));
            f.残り時間_秒.Caption = "0";
        }
        f.Clock_ms = 0;
    }

    // Game set, tested on every tick; the finish sequence stops the rally.
    if (Val(f.残り時間_分.Caption) >= f.Match_min) {
        f.ホイッスル(1).Caption = "GAME SET";
        f.Timer_F.SetEnabled(true);
    }

    // Left wall.
    if (f.Mofuron.Left <= 0)
        f.Dir_X = 1;

    // Right wall, tested second so it wins when both hold.
    if (f.Mofuron.Left + f.Mofuron.Width >= f.Window.Left)
        f.Dir_X = -1;

    // Puff hits and combo counts.
    BallTickHits(f);

    // Goals.
    BallTickGoals(f);
}

} // namespace mofuron
