// The program whose build precompiles GoogleTest's headers for every test program (see
// cmake/KvxTesting.cmake); it has no cases of its own.
