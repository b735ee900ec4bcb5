// The command words of content requests (the "<qov cmd='...'/>" buttons).
#pragma once

// The command word of a content command number, "?" when no command has it.
const char *UUCommandName(int number);
