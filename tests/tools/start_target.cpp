// The trivial program start_loop starts: it does nothing and ends with 0.
int wmain()
{
    return 0;
}
