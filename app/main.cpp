#include "app/StoreFront.h"
#include "app/UpdateStart.h"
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
    // Looks for a newer version once the catalogue is on screen.
    UpdateStart::arm(&window);
    return app.exec();
}
