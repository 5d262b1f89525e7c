# Sourced at the top of a test runner that needs a network and process
# namespace of its own (as root): loopback only, so the fixed addresses of the
# card agent (127.0.0.1:8090), the LAN bus (8787) and the stand-in belong to
# the run and the agent's process commands see only its programs; plus the
# shop's LAN, on which this computer is 192.168.77.10 with its default route
# there (what the POS reports as its LAN address). Runners go side by side.
#   . "$root/testkit/namespace/shop-namespace.sh"   (the caller's arguments go along)
# The first time it runs the calling script again inside the namespace.
if [ -z "${SHOP_IN_NAMESPACE:-}" ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "$(basename "$0"): the test makes network namespaces and needs root" >&2
    exit 1
  fi
  exec unshare --net --pid --fork --mount-proc env SHOP_IN_NAMESPACE=1 "$0" "$@"
fi
ip link set lo up
ip link add lan0 type veth peer name lan1
ip addr add 192.168.77.10/24 dev lan0
ip link set lan0 up
ip link set lan1 up
ip route add default via 192.168.77.1
