// What the flat and the 3D mirror balls share: eight balls traced exactly
// (no marching), each hit lit by one light and split into a reflected ray
// and, by "refract_factor", a ray refracted through the ball with Fresnel's
// share going to the reflection. Rays that leave the balls see the
// surroundings, which each program supplies by defining surroundings().
// "max_iterations" bounds the steps of one pixel's path.
// Each ray carries its differentials, how its point and direction change
// from one pixel to the next (across and up), bent along with it at every
// ball: the surroundings learn how much of them a pixel sees. Screen-space
// derivatives could not tell this: neighbouring pixels follow paths of
// their own, through other balls or none, in loops of their own length.
// Ball space is the balls' own: centres about 2.6 from the origin, radii
// near 1.
const int max_balls = 8;

uniform vec4 balls[max_balls];
uniform vec4 ball_color[max_balls];
uniform int n_balls;
uniform int max_reflections;
uniform int max_refractions;
uniform int max_iterations;
uniform float diffuse_factor;
uniform float refract_factor;
uniform float index_of_refraction;
uniform vec2 scale;
uniform vec3 center;
// Set for both programs; only the 3D one looks through the camera.
uniform mat4 inverse_projection_matrix;
uniform mat4 world_eye_matrix;

#pragma KVT stage(fragment)
layout(location=0) out vec4 frag_color;

// The balls at rest are the corners of a cube of edge 3 (at 2.6 from the
// centre) with radii up to 1.2: nothing lies beyond this.
const float scene_radius = 3.9;
// From the upper left, over the viewer's shoulder (unit length).
const vec3 light_dir = vec3(-0.370352, -0.560532, 0.740704);

// dir_dx and dir_dy: how the unit direction changes from the pixel to its
// neighbour across and up.
vec3 surroundings(vec3 dir, vec3 dir_dx, vec3 dir_dy)
{
	return vec3(0.0);
}

// The nearest ball in front of the ray and the distance to it; a ball
// index of -1 when there is none. The ball the ray leaves is skipped: from
// a convex ball nothing leads back into itself.
vec2 nearest_ball(vec3 origin, vec3 dir, int skip)
{
	float nearest = 1e30;
	float index = -1.0;
	for(int i=0; i<n_balls; ++i)
	{
		vec3 oc = origin-balls[i].xyz;
		float b = dot(oc, dir);
		// The squared radius less the squared distance of the centre from
		// the ray: b*b-dot(oc, oc) would lose most of its digits for a
		// distant eye, putting hits off the sphere.
		vec3 across = oc-b*dir;
		float disc = balls[i].w*balls[i].w-dot(across, across);
		if(i!=skip && disc>0.0)
		{
			float t = -b-sqrt(disc);
			if(t>0.0 && t<nearest)
			{
				nearest = t;
				index = float(i);
			}
		}
	}
	return vec2(nearest, index);
}

// A ray's point and direction change by dp and dd; where it has gone t
// along dir to a surface of normal n (facing the ray), its hit changes by
// this: the point moves along the ray to stay on the surface. A grazing
// hit spreads a pixel without bound; it is held finite.
vec3 hit_change(vec3 dp, vec3 dd, float t, vec3 dir, vec3 n)
{
	vec3 moved = dp+t*dd;
	return moved-dir*(dot(moved, n)/min(dot(dir, n), -1e-3));
}

// How reflect(dir, n) changes as dir changes by dd and the normal by dn.
vec3 reflected_change(vec3 dir, vec3 n, vec3 dd, vec3 dn)
{
	return dd-2.0*(dot(dir, n)*dn+(dot(dd, n)+dot(dir, dn))*n);
}

// How refract(dir, n, eta) changes as dir changes by dd and the normal by
// dn; near total internal reflection the change grows without bound and
// is held finite.
vec3 refracted_change(vec3 dir, vec3 n, float eta, vec3 dd, vec3 dn)
{
	float c = dot(n, dir);
	float root = sqrt(max(1.0-eta*eta*(1.0-c*c), 1e-6));
	float dc = dot(dn, dir)+dot(n, dd);
	return eta*dd-(eta+eta*eta*c/root)*dc*n-(eta*c+root)*dn;
}

// The light the ray brings back; dir is of unit length, and dir_dx and
// dir_dy its change to the neighbouring pixels' rays, which leave the same
// point. One path is followed through the balls, the stronger of the
// reflected and the refracted ray at each hit; the weaker one only looks
// out at the surroundings. Past max_reflections or max_refractions the
// path looks out the same way.
vec3 trace_balls(vec3 origin, vec3 dir, vec3 dir_dx, vec3 dir_dy)
{
	// Rays that miss the whole group cost one test.
	float b = dot(origin, dir);
	float far = dot(origin, origin)-scene_radius*scene_radius;
	if(b*b-far<=0.0 || (b>0.0 && far>0.0))
		return surroundings(dir, dir_dx, dir_dy);

	vec3 color = vec3(0.0);
	vec3 weight = vec3(1.0);
	vec3 origin_dx = vec3(0.0);
	vec3 origin_dy = vec3(0.0);
	int skip = -1;
	int reflections = 0;
	int refractions = 0;
	float r0 = (index_of_refraction-1.0)/(index_of_refraction+1.0);
	r0 *= r0;
	for(int n=0; n<max_iterations; ++n)
	{
		vec2 hit = nearest_ball(origin, dir, skip);
		int ball = int(hit.y);
		if(ball<0)
		{
			color += weight*surroundings(dir, dir_dx, dir_dy);
			break;
		}
		vec3 ball_center = balls[ball].xyz;
		float radius = balls[ball].w;
		vec3 point = origin+dir*hit.x;
		vec3 normal = (point-ball_center)/radius;
		vec3 base = ball_color[ball].rgb;
		vec3 mirrored = reflect(dir, normal);
		float lambert = max(dot(normal, light_dir), 0.0);
		float highlight = pow(max(dot(mirrored, light_dir), 0.0), 48.0);
		color += weight*(diffuse_factor*base*(0.12+0.88*lambert)+vec3(highlight*0.6));

		// Mirrors take a touch of the ball's colour (its alpha says how
		// much), glass takes all of it.
		vec3 rest = weight*(1.0-diffuse_factor)*mix(vec3(1.0), base, ball_color[ball].a);
		// Clamped above too: a ray meeting the ball head-on may give a
		// cosine a rounding above 1, and pow() of a negative number is
		// not a number, which became a black or white speck.
		float fresnel = r0+(1.0-r0)*pow(1.0-clamp(dot(-dir, normal), 0.0, 1.0), 5.0);
		float through = refract_factor*(1.0-fresnel);
		vec3 back = rest*(1.0-through);
		vec3 onward = rest*through*base;
		if(max(rest.r, max(rest.g, rest.b))<0.01)
			break;

		// On a ball the normal turns with the point.
		vec3 point_dx = hit_change(origin_dx, dir_dx, hit.x, dir, normal);
		vec3 point_dy = hit_change(origin_dy, dir_dy, hit.x, dir, normal);
		vec3 mirrored_dx = reflected_change(dir, normal, dir_dx, point_dx/radius);
		vec3 mirrored_dy = reflected_change(dir, normal, dir_dy, point_dy/radius);

		// In along the refracted direction, straight across the ball and
		// out again; where the way out is closed (total internal
		// reflection) the ray leaves unbent. A mirror lets nothing through
		// and skips it all.
		vec3 exit_point = point;
		vec3 out_dir = dir;
		vec3 exit_dx = vec3(0.0);
		vec3 exit_dy = vec3(0.0);
		vec3 out_dx = vec3(0.0);
		vec3 out_dy = vec3(0.0);
		if(through>0.0)
		{
			float eta = 1.0/index_of_refraction;
			vec3 inside = refract(dir, normal, eta);
			float chord = -2.0*radius*dot(normal, inside);
			exit_point = point+inside*chord;
			vec3 exit_normal = (exit_point-ball_center)/radius;
			out_dir = refract(inside, -exit_normal, index_of_refraction);
			bool bent = dot(out_dir, out_dir)>=0.5;
			out_dir = normalize(bent ? out_dir : inside);
			vec3 inside_dx = refracted_change(dir, normal, eta, dir_dx, point_dx/radius);
			vec3 inside_dy = refracted_change(dir, normal, eta, dir_dy, point_dy/radius);
			exit_dx = hit_change(point_dx, inside_dx, chord, inside, -exit_normal);
			exit_dy = hit_change(point_dy, inside_dy, chord, inside, -exit_normal);
			out_dx = bent ? refracted_change(inside, -exit_normal, index_of_refraction, inside_dx, -exit_dx/radius) : inside_dx;
			out_dy = bent ? refracted_change(inside, -exit_normal, index_of_refraction, inside_dy, -exit_dy/radius) : inside_dy;
		}

		bool refracting = through>0.5;
		if(refracting ? refractions>=max_refractions : reflections>=max_reflections)
		{
			color += back*surroundings(mirrored, mirrored_dx, mirrored_dy);
			if(through>0.0)
				color += onward*surroundings(out_dir, out_dx, out_dy);
			break;
		}
		skip = ball;
		if(refracting)
		{
			color += back*surroundings(mirrored, mirrored_dx, mirrored_dy);
			origin = exit_point;
			origin_dx = exit_dx;
			origin_dy = exit_dy;
			dir = out_dir;
			dir_dx = out_dx;
			dir_dy = out_dy;
			weight = onward;
			++refractions;
		}
		else
		{
			if(through>0.0)
				color += onward*surroundings(out_dir, out_dx, out_dy);
			origin = point;
			origin_dx = point_dx;
			origin_dy = point_dy;
			dir = mirrored;
			dir_dx = mirrored_dx;
			dir_dy = mirrored_dy;
			weight = back;
			++reflections;
		}
	}
	return color;
}
