// The account menu at the right of the header: sign out, or enlist and sign in.
import Avatar from "@mui/material/Avatar";
import IconButton from "@mui/material/IconButton";
import Link from "@mui/material/Link";
import ListItemIcon from "@mui/material/ListItemIcon";
import Menu from "@mui/material/Menu";
import MenuItem from "@mui/material/MenuItem";
import Tooltip from "@mui/material/Tooltip";
import Typography from "@mui/material/Typography";
import useMediaQuery from "@mui/material/useMediaQuery";
import type { Theme } from "@mui/material/styles";
import { useNavigate } from "@tanstack/react-router";
import { useState, type MouseEvent } from "react";
import defaultPilot from "@/assets/defaultPilot.png";
import { useAuth } from "@/providers/AuthProvider";
import { AccountBoxIcon, LogoutIcon } from "./icons";

const menuPaper = {
  elevation: 0,
  sx: {
    overflow: "visible",
    minWidth: 200,
    mt: 1.5,
    filter: "drop-shadow(0px 2px 8px rgba(0,0,0,0.32))",
    // The arrow that points at the trigger.
    "&::before": {
      content: '""',
      display: "block",
      position: "absolute",
      top: 0,
      right: 14,
      width: 10,
      height: 10,
      bgcolor: "background.paper",
      transform: "translateY(-50%) rotate(45deg)",
      zIndex: 0,
    },
  },
};

export function AccountMenu() {
  const { user, logout } = useAuth();
  const navigate = useNavigate();
  const showName = useMediaQuery((theme: Theme) => theme.breakpoints.up("compact"));
  const [anchor, setAnchor] = useState<HTMLElement | null>(null);
  const open = (event: MouseEvent<HTMLElement>) => setAnchor(event.currentTarget);
  const close = () => setAnchor(null);

  const signOut = () => {
    logout().then(
      () => navigate({ to: "/" }),
      // The player stays signed in on this page.
      (error) => console.error(error),
    );
  };

  const items = user
    ? [
        <MenuItem key="sign-out" onClick={signOut}>
          <ListItemIcon>
            <LogoutIcon fontSize="small" />
          </ListItemIcon>
          Sign out
        </MenuItem>,
      ]
    : [
        <MenuItem key="enlist" onClick={() => void navigate({ to: "/enlist" })}>
          Enlist (new account)
        </MenuItem>,
        <MenuItem key="sign-in" onClick={() => void navigate({ to: "/sign-in" })}>
          Sign in
        </MenuItem>,
      ];

  return (
    <>
      {user ? (
        <Link
          component="button"
          underline="none"
          onClick={open}
          aria-controls={anchor ? "account-menu" : undefined}
          aria-haspopup="true"
          sx={{ display: "flex", alignItems: "center" }}
        >
          <Avatar src={defaultPilot} alt="" variant="square" sx={{ width: 40, height: 40 }} />
          {showName && <Typography sx={{ ml: 1.5, fontWeight: 700 }}>{user.username}</Typography>}
        </Link>
      ) : (
        <Tooltip title="You are not signed in">
          <IconButton onClick={open} aria-controls={anchor ? "account-menu" : undefined} aria-haspopup="true">
            <AccountBoxIcon sx={{ color: "text.secondary" }} />
          </IconButton>
        </Tooltip>
      )}
      <Menu
        id="account-menu"
        anchorEl={anchor}
        open={anchor !== null}
        onClose={close}
        onClick={close}
        anchorOrigin={{ horizontal: "right", vertical: "bottom" }}
        transformOrigin={{ horizontal: "right", vertical: "top" }}
        slotProps={{ paper: menuPaper }}
      >
        {items}
      </Menu>
    </>
  );
}
