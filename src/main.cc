#include "app/startup.h"

int main(int argc, char** argv) { return tolvane::run(argc, argv); }
