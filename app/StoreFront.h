#pragma once

class MainWindow;

// The start-up steps around the main window, shared by main() and the start-up
// benchmark so that what is measured is what ships.
namespace StoreFront {

// Must run before the QApplication exists.
void setApplicationAttributes();

// Application font, desktop shortcut and pictures, with their log lines.
void prepareApplication();

// The window cannot be resized: exactly 1000 × 650.
void fixWindowSize(MainWindow& window);

} // namespace StoreFront
