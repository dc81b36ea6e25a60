#!/usr/bin/env python3
"""The servers of the remote tests, all on 127.0.0.1 and on free ports.

    servers.py start DIR   starts them, writes DIR/servers.json, returns when all answer
    servers.py stop DIR    stops what DIR/*.pid names

- nginx over HTTP and over TLS (a certificate made here, for 127.0.0.1 and
  localhost; the tests trust it through the CA file named in servers.json),
  serving DIR/www, logging every request to DIR/access.log with its Range;
- fault_proxy.py in front of the HTTP nginx (see there);
- python3 -m http.server over DIR/www: a server that ignores Range.
"""
import json
import os
import signal
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
NGINX = "/usr/sbin/nginx"

NGINX_CONF = """
daemon on;
worker_processes 2;
{user}
pid {dir}/nginx.pid;
error_log {dir}/error.log warn;
events {{ worker_connections 256; }}
http {{
  log_format ranges '$request_uri $status "$http_range" $body_bytes_sent';
  access_log {dir}/access.log ranges;
  client_body_temp_path {dir}/tmp/body;
  proxy_temp_path {dir}/tmp/proxy;
  fastcgi_temp_path {dir}/tmp/fastcgi;
  uwsgi_temp_path {dir}/tmp/uwsgi;
  scgi_temp_path {dir}/tmp/scgi;
  types {{ application/octet-stream kymf; }}
  default_type application/octet-stream;
  keepalive_requests 100000;
  sendfile on;
  server {{
    listen 127.0.0.1:{http};
    listen 127.0.0.1:{https} ssl;
    ssl_certificate {dir}/cert.pem;
    ssl_certificate_key {dir}/key.pem;
    root {dir}/www;
    location /private/ {{ return 403; }}
    location /gone/ {{ return 410; }}
    location /moved/ {{ rewrite ^/moved/(.*)$ /$1 redirect; }}
    location /loop/ {{ rewrite ^ /loop/again redirect; }}
    location /basic/ {{
      if ($http_authorization != "Basic YWxpY2U6czMvY3IjZXQ=") {{ return 401; }}
      rewrite ^/basic/(.*)$ /$1 break;
    }}
    location /secret/ {{
      if ($http_authorization != "Bearer s3cret") {{ return 401; }}
      rewrite ^/secret/(.*)$ /$1 break;
    }}
  }}
}}
"""


def free_ports(names):
    # Every socket stays bound until all are chosen: ports chosen one at a time
    # can come back twice (the proxy and the plain server once shared one, and
    # the plain server, unable to bind, left nginx's answers to its tests).
    sockets = [socket.socket() for _ in names]
    try:
        for s in sockets:
            s.bind(("127.0.0.1", 0))
        return {name: s.getsockname()[1] for name, s in zip(names, sockets)}
    finally:
        for s in sockets:
            s.close()


def wait_for(port):
    for _ in range(200):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.05)
    sys.exit(f"nothing answers on port {port}")


def background(folder, name, command):
    log = open(os.path.join(folder, name + ".log"), "w")
    child = subprocess.Popen(command, stdout=log, stderr=log, stdin=subprocess.DEVNULL,
                             start_new_session=True)
    with open(os.path.join(folder, name + ".pid"), "w") as pid:
        pid.write(str(child.pid))
    return child


def start(folder):
    stop(folder)
    for sub in ("www", "tmp"):
        os.makedirs(os.path.join(folder, sub), exist_ok=True)
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-keyout", os.path.join(folder, "key.pem"),
                    "-out", os.path.join(folder, "cert.pem"), "-subj", "/CN=localhost",
                    "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"],
                   check=True, capture_output=True)
    ports = free_ports(("http", "https", "proxy", "plain"))
    conf = os.path.join(folder, "nginx.conf")
    with open(conf, "w") as out:
        out.write(NGINX_CONF.format(dir=folder, user="user root;" if os.getuid() == 0 else "",
                                    **ports))
    open(os.path.join(folder, "access.log"), "w").close()
    subprocess.run([NGINX, "-c", conf, "-p", folder, "-e", os.path.join(folder, "error.log")],
                   check=True)
    proxy = background(folder, "proxy", [sys.executable, os.path.join(HERE, "fault_proxy.py"),
                                 str(ports["proxy"]), str(ports["http"])])
    plain = background(folder, "plain", [sys.executable, "-m", "http.server", str(ports["plain"]),
                                 "--bind", "127.0.0.1", "--directory",
                                 os.path.join(folder, "www")])
    for port in ports.values():
        wait_for(port)
    # Something answering on a port is not proof that it is ours: a server
    # that could not bind its port has exited by now.
    for name, child in (("proxy", proxy), ("plain", plain)):
        if child.poll() is not None:
            sys.exit(f"the {name} server stopped: see {os.path.join(folder, name + '.log')}")
    with open(os.path.join(folder, "servers.json"), "w") as out:
        json.dump(dict(ports, www=os.path.join(folder, "www"), ca=os.path.join(folder, "cert.pem"),
                       log=os.path.join(folder, "access.log")), out)


def stop(folder):
    for name in ("nginx", "proxy", "plain"):
        path = os.path.join(folder, name + ".pid")
        try:
            with open(path) as pid:
                os.kill(int(pid.read().strip()), signal.SIGTERM)
        except (OSError, ValueError):
            pass
        try:
            os.remove(path)
        except OSError:
            pass


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("start", "stop"):
        sys.exit("usage: servers.py start|stop DIR")
    folder = os.path.abspath(sys.argv[2])
    os.makedirs(folder, exist_ok=True)
    (start if sys.argv[1] == "start" else stop)(folder)
