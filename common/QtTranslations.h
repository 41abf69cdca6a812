#pragma once
// Qt's own Chinese texts (the standard buttons and dialogs: 确定/取消, 是/否, the colour and file
// dialogs), loaded once before the first window. Both programs call it.
// Threading: the main thread, before the first window.
namespace QtTranslations
{
// Installs qtbase_zh_CN from Qt's translations folder; false when it is not installed.
bool installChinese();
} // namespace QtTranslations
