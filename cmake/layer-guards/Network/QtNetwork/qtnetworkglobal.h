// Found before Qt's own header of that name by the layers that must not use
// the network (cmake/Layers.cmake). Every QtNetwork header includes it first.
#error "this layer is below the network: Qt Network may not be used here"
