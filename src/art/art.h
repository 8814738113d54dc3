// The game's pictures, embedded in the program at build time.
#pragma once

#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <string_view>

namespace mofuron::art {

// name: "WindyList:N", "BackList:N", "HelpList:N" (N from 1), "Mofuron",
// "Bresh_1P", "Bresh_2P", "icon". scale: 1 or 2. shown: 0 for the picture at its
// own size, else a sprite size the catalogue draws it at. Returns a null QImage
// for anything else. Decodes on each call (the window caches what it shows).
QImage Picture(std::string_view name, int scale, int shown = 0);

// The window icon in all its sizes, each decoded only when asked for.
QIcon WindowIcon();

// Registers the embedded resources; cheap, idempotent.
void EnsureLoaded();

// The embedded file itself (JPEG or PNG); empty for anything Picture refuses.
QByteArray Encoded(std::string_view name, int scale, int shown = 0);

} // namespace mofuron::art
