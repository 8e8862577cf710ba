// Needs C++23: the flag that reaches Objective-C++ must say so.
#if __cplusplus <= 202002L
#error "Objective-C++ is not built as C++23"
#endif
int objcxx_standard_is_23 = 1;
