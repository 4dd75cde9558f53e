# Compiled-in pictures read with their format named.
veskaro_add_test(tst_resourcepicture ui/tst_resourcepicture.cpp)
