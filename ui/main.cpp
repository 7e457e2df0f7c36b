/*
 * Entry point that runs the whole tool through tool_main without a callback.
 */
#include "tool_main.h"

int main(int argc, char *argv[])
{
    return tool_main(argc, argv);
}
