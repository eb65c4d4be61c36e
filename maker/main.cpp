#include "maker/maker.h"

int main() { return maker::MakerMain(); }
