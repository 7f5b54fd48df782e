// The VelornTool program: converts the image files named by a recovery list.
#include "Run.h"

int main(int argc, char** argv) { return velorn::RunTool(argc, argv); }
