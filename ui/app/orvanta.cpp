// The program Orvanta.
#include "ui/shell/UProgram.h"

int main() { return ui::OrvantaMain(); }
