#include "app/StoreFront.h"
#include "ui/MainWindow.h"

#include <QApplication>

int main(int argc, char** argv)
{
    StoreFront::setApplicationAttributes();
    QApplication app(argc, argv);
    StoreFront::prepareApplication();

    MainWindow window;
    StoreFront::fixWindowSize(window);
    window.show();
    return app.exec();
}
