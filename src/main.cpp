#include "app/main_body.h"

int main(int argc, char** argv) { return PelzoMain(argc, argv); }
