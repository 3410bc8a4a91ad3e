// The process entry of skarvelion-launcher.
#include "main.h"

int main() {
  skarvelion_launcher::launcher_main();
  return 0;
}
