// Found before Qt's own header of that name by the layers that must not use
// widgets (cmake/Layers.cmake). Every QtWidgets header includes it first.
#error "this layer is below the windows: Qt Widgets may not be used here"
