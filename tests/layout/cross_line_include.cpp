// Compiled as part of the Kelto5 line: a line sees the wing's common module
// and the lines it names, never another line, so this include must not
// resolve.
#include <kavrone/zel/models/brane1/KVR_Brane1AUsb.h>
