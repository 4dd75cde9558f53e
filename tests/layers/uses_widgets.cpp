// Compiled with api/'s settings by the api_refuses_widgets test, which expects
// the compile to stop. The module-qualified spelling is the one the Qt include
// root would otherwise let through.
#include <QtWidgets/QWidget>

QWidget* makeWindow()
{
    return new QWidget;
}
