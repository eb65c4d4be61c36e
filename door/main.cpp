#include "door/door.h"

int main(int argc, char** argv) { door::DoorMain(argc, argv); }
