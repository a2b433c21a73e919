// The owner of a tree's precompiled headers: an empty unit whose target
// builds the headers that the test programs and the Qt libraries reuse.
