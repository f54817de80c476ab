/*
 * Hands the process's arguments to RunVocamo and exits with its result.
 */
#include "Program.h"

int main(int argc, char** argv) { return vocamo::app::RunVocamo(argc, argv); }
