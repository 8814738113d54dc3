// Help pages over the field, closed by the EXIT button.
#include "setup/setup.h"

namespace mofuron {

void ルール_Click(Form1& f, int n) {
    // The button first, so it stands over the page.
    f.説明終了.Enabled = True;
    f.説明終了.Visible = True;
    // The page.
    f.説明.Picture = HelpList(n);
    f.説明.Visible = True;
    // No match and no setting while a page is open; help stays, to switch pages.
    f.モード選択.Enabled = False;
    f.オプション1.Enabled = False;
    f.オプション2.Enabled = False;
    f.背景.Enabled = False;
}

void 説明終了_Click(Form1& f) {
    f.モード選択.Enabled = True;
    f.オプション1.Enabled = True;
    f.オプション2.Enabled = True;
    f.背景.Enabled = True;
    f.説明.Visible = False;
    f.説明終了.Enabled = False;
    f.説明終了.Visible = False;
}

} // namespace mofuron
