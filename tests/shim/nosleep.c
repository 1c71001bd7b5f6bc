/* Preloaded into the partition tools the tests start on image files (through
   the shims on the tests' PATH): sgdisk sleeps a second after every table it
   writes and both it and sfdisk sync the whole machine, waits that serve a
   kernel re-reading a device. An image file is read back through the page
   cache, which needs neither. */
#include <unistd.h>

unsigned int sleep(unsigned int seconds)
{
    (void)seconds;
    return 0;
}

void sync(void)
{
}
