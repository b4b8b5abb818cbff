// quillory_de: writes CD-R and CD-RW discs.
#include "app/frame/vx_app.h"

int main(int argc, char** argv) { return QuilloryMain(argc, argv); }
