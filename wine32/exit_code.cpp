// A small i686 program for the wine32 layer: it ends at once with the exit
// code given as its argument. The layer's first check runs it; as a game
// folder's gta-vc.exe it is a program the launcher can start (and, as the
// launcher only ever holds it suspended, never runs).
#include <cstdlib>

int main(int argc, char** argv) { return argc > 1 ? std::atoi(argv[1]) : 0; }
