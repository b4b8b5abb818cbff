// Makes sure the compiled-in images of this static library are registered
// with Qt's resource system (the macro must stand outside any namespace).
#include <QtCore/qglobal.h>

void QuilloryResInitImages() { Q_INIT_RESOURCE(quillory_images); }
