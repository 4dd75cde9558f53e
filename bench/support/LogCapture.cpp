#include "LogCapture.h"

#include <QRegularExpression>

#include <cstdio>

namespace {

QString orderNo;
int lines = 0;
bool passThrough = false;

void handler(QtMsgType, const QMessageLogContext&, const QString& message)
{
    ++lines;
    static const QRegularExpression firstOrderLine(QStringLiteral("^\\[WX FIRST\\] order_no = \"([^\"]*)\""));
    const QRegularExpressionMatch match = firstOrderLine.match(message);
    if (match.hasMatch())
        orderNo = match.captured(1);
    if (passThrough)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

void LogCapture::install()
{
    passThrough = qEnvironmentVariableIntValue("VESKARO_BENCH_LOG") == 1;
    qInstallMessageHandler(handler);
}

QString LogCapture::lastOrderNo()
{
    return orderNo;
}

int LogCapture::lineCount()
{
    return lines;
}
