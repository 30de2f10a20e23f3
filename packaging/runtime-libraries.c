/* Linked against the libraries JUCE opens with dlopen at run time (the web
   view's GTK and WebKitGTK; JACK), so that dpkg-shlibdeps can name the packages
   that provide them. It is never installed or run. */
int main (void)
{
    return 0;
}
