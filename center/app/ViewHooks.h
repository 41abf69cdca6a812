#pragma once
// Plugs the data views into every main window that loads, through the window's hooks
// "MainWindowLoaded", "SelectStation" and "RefreshViews".
// Threading: user-interface thread only.
namespace ViewHooks
{
void install();
void uninstall();
} // namespace ViewHooks
