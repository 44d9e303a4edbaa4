#include "app/attach_verb.h"
#include "app/main_body.h"

int main(int argc, char** argv) {
    if (IsAttachVerb(argc, argv)) return RunAttachVerb(argc, argv);
    return PelzoMain(argc, argv);
}
