#pragma once

class MainWindow;

// The start-up steps around the main window, shared by main() and the start-up
// benchmark so that what is measured is what ships.
namespace StoreFront {

// Must run before the QApplication exists. Also starts the font configuration
// loading on a second thread, so that it overlaps with the application object's
// set-up; prepareApplication() waits for it before the first font is chosen.
void setApplicationAttributes();

// Application font, desktop shortcut and pictures, with their log lines. Before
// them, unseen: leaves the network bearer plug-ins out.
void prepareApplication();

// The window cannot be resized: exactly 1000 × 650.
void fixWindowSize(MainWindow& window);

} // namespace StoreFront
