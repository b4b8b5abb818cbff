// quillory_de: writes CD-R and CD-RW discs.
#include "app/vx_app_main.h"

int main(int argc, char** argv) { return QuilloryMain(argc, argv); }
