#pragma once

// Makes sure a link to the running executable lies on the user's desktop.
// Only the existence of the file is checked, so an existing one is never rewritten.
namespace DesktopShortcut {

void ensure();

} // namespace DesktopShortcut
