// The title screen, the start of a match, the settings and the help pages.
#pragma once

#include "model/form.h"
#include "model/tables.h"

namespace mofuron {

void Form_Load(Form1& f);
void 二人用_Click(Form1& f);
void 一人用_Click(Form1& f);
void 閉じる_Click(Form1& f);
// Any item of the settings menus (model/settings.h).
void Setting_Click(Form1& f, ItemId id);
// Help pages: n = 1 to 4.
void ルール_Click(Form1& f, int n);
void 説明終了_Click(Form1& f);
// A match is being played (or stands at its result): the quit item returns to
// the title.
bool InMatch(const Form1& f);

} // namespace mofuron
