#pragma once

#include <QString>

// Lines the assistant logs at start-up, as the start-up tests look for them
// on Linux and under Wine.
namespace AssistantLog {

const QString ShortcutName = QStringLiteral("Veskaro安装助手.lnk");
const QString StartLine = QStringLiteral("[DEBUG]程序启动");
const QString MainPageLine = QStringLiteral("[DEBUG]加载主页面开始");
const QString FoundLine = QStringLiteral("[INFO]快捷键图标已创建");
const QString AppPathLine = QStringLiteral("[INFO]AppPath:");
const QString UrlErrorLine = QStringLiteral("[WARNING]urlerror:");

} // namespace AssistantLog
