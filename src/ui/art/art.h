// The game's pictures, embedded in the program at build time.
#pragma once

#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <string_view>

namespace art {

// name: "WindyList:N", "BackList:N", "HelpList:N" (N from 1), "Mofuron",
// "Bresh_1P", "Bresh_2P", "icon". scale: 1 or 2. Returns a null QImage for an
// unknown name or scale. Decodes on each call (the window caches what it shows).
QImage picture(std::string_view name, int scale);

// The window icon in all its sizes, each decoded only when asked for.
QIcon windowIcon();

// Registers the embedded resources; cheap, idempotent.
void ensureLoaded();

// The embedded file itself (JPEG or PNG); empty for an unknown name or scale.
QByteArray encoded(std::string_view name, int scale);

} // namespace art
