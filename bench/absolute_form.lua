-- Makes wrk send its requests to a forward proxy: the request target is the absolute URL in TARGET
-- (e.g. http://127.0.0.1:8080/), while wrk connects to the proxy named on its command line. The
-- request stays the same for every call, so wrk still builds it once.
wrk.path = os.getenv("TARGET")
